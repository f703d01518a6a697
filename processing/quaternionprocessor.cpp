#include "quaternionprocessor.h"

#include "logcategories.h"

void QuaternionProcessor::process()
{
    // Reports no end of its own: its run ends when this returns.
    qCDebug(vnDsp).noquote() << " Quaternion processing with algorithm "
            + getAttribute(QStringLiteral("quatAlgo")).toString();
}

QString QuaternionProcessor::name() const
{
    return QStringLiteral("Quaternion Processor");
}

QString QuaternionProcessor::shortName() const
{
    return QStringLiteral("Generic");
}
