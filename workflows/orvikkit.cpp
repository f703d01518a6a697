#include "orvikkit.h"

OrvikKit::OrvikKit(quint64 kitId, QObject* parent)
    : Kit(kitId, parent)
{
}

OrvikKit* OrvikKit::clone(const OrvikKit* source)
{
    return qobject_cast<OrvikKit*>(Kit::clone(source));
}

Kit* OrvikKit::createEmpty() const
{
    return new OrvikKit;
}
