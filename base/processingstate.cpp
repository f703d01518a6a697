/*
 * Keeps a kit's label and percent as text and supplies the order in which NotificationHub lists
 * kits, least done first.
 */
#include "processingstate.h"

#include <QDebug>

ProcessingState::ProcessingState(QObject* parent, const QString& kitName, const QString& kitProcess)
    : QObject(parent)
    , m_kitName(kitName)
    , m_kitProcess(kitProcess)
{
}

ProcessingState::~ProcessingState()
{
    qDebug() << "processing state destroyed";
}

bool processingStateLessThan(QObject* a, QObject* b)
{
    const auto* first = qobject_cast<ProcessingState*>(a);
    const auto* second = qobject_cast<ProcessingState*>(b);
    // Compared as numbers, so "9" precedes "10"; an object of another type counts as 0.
    const int left = first ? first->kitProcess().toInt() : 0;
    const int right = second ? second->kitProcess().toInt() : 0;
    return left < right;
}
