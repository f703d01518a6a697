#include "processingstate.h"

ProcessingState::ProcessingState(QObject* parent, const QString& kitName, const QString& kitProcess)
    : QObject(parent)
    , m_kitName(kitName)
    , m_kitProcess(kitProcess)
{
}

void ProcessingState::setKitName(const QString& name)
{
    if (name == m_kitName)
        return;
    m_kitName = name;
    Q_EMIT kitNameChanged();
}

void ProcessingState::setKitProcess(const QString& process)
{
    if (process == m_kitProcess)
        return;
    m_kitProcess = process;
    Q_EMIT kitProcessChanged();
}
