#include "orvikkit.h"

OrvikKit::OrvikKit(QObject* parent)
{
    setParent(parent);
}

OrvikKit* OrvikKit::clone(const OrvikKit* source)
{
    return qobject_cast<OrvikKit*>(Kit::clone(source));
}

Kit* OrvikKit::createEmpty() const
{
    return new OrvikKit;
}
