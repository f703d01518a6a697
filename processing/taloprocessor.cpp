#include "taloprocessor.h"

void TaloProcessor::process()
{
    finishProcessing();
}

QString TaloProcessor::name() const
{
    return QStringLiteral("Kit Processor");
}

QString TaloProcessor::shortName() const
{
    return QStringLiteral("TALO");
}
