#include "talokit.h"

#include "helper.h"

TaloKit::TaloKit(quint64 kitId, QObject* parent)
    : Kit(kitId, parent)
{
}

TaloKit* TaloKit::clone(const TaloKit* source)
{
    return qobject_cast<TaloKit*>(Kit::clone(source));
}

Kit* TaloKit::createEmpty() const
{
    return new TaloKit;
}

quint64 TaloKit::getLeftSerial() const
{
    return Helper::hexToQuint64(getKitAttribute(ATTR_LEFT_SERIAL).toString());
}

quint64 TaloKit::getRightSerial() const
{
    return Helper::hexToQuint64(getKitAttribute(ATTR_RIGHT_SERIAL).toString());
}
