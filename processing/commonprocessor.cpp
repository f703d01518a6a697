#include "commonprocessor.h"

#include <QDebug>

CommonProcessor::~CommonProcessor()
{
    qDebug() << " Destroy common Processor";
}

void CommonProcessor::process()
{
    finishProcessing();
}

QString CommonProcessor::name() const
{
    return QStringLiteral("Common ");
}

QString CommonProcessor::shortName() const
{
    return QStringLiteral("Common");
}

void CommonProcessor::startProcessing()
{
    process();
}
