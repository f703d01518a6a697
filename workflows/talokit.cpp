/*
 * Reads the kit's name and foot sensor serials from its attributes at each call, so an edited
 * attribute takes effect at once.
 */
#include "talokit.h"

#include "helper.h"

TaloKit::TaloKit(quint64 kitId, QObject* parent)
    : Kit(kitId, parent)
{
    setId(kitId);
}

TaloKit* TaloKit::clone(const TaloKit* source)
{
    TaloKit* copy = qobject_cast<TaloKit*>(Kit::clone(source));
    // Id 0 marks the copy as not stored, while its kit id remains the source's.
    if (copy)
        copy->setId(0);
    return copy;
}

Kit* TaloKit::createEmpty() const
{
    return new TaloKit;
}

QString TaloKit::getLabel() const
{
    return getKitAttribute(ATTR_KIT_NAME).toString();
}

QString TaloKit::getSuffix() const
{
    return QStringLiteral("tlk");
}

QList<quint64> TaloKit::getDeviceSerials() const
{
    return setSerials({ getLeftSerial(), getRightSerial() });
}

quint64 TaloKit::getLeftSerial() const
{
    return Helper::hexToQuint64(getKitAttribute(ATTR_LEFT_SERIAL).toString());
}

quint64 TaloKit::getRightSerial() const
{
    return Helper::hexToQuint64(getKitAttribute(ATTR_RIGHT_SERIAL).toString());
}
