#include "solkakit.h"

SolkaKit::SolkaKit(QObject* parent)
{
    setParent(parent);
}

SolkaKit* SolkaKit::clone(const SolkaKit* source)
{
    return qobject_cast<SolkaKit*>(Kit::clone(source));
}

Kit* SolkaKit::createEmpty() const
{
    return new SolkaKit;
}
