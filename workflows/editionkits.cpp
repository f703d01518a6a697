/*
 * Maps an edition number to its kit class, for a new kit or a copy, and installs both functions as
 * the measurements' factory.
 */
#include "editionkits.h"

#include "orvikkit.h"
#include "solkakit.h"
#include "talokit.h"

namespace EditionKits {

MeasurementKit* make(int edition)
{
    switch (edition) {
    case 0:
        return new OrvikKit;
    case 1:
        return new SolkaKit;
    case 3:
        return new TaloKit;
    default:
        return nullptr;
    }
}

MeasurementKit* clone(int edition, const MeasurementKit* source)
{
    switch (edition) {
    case 0:
        // qobject_cast gives null for a source of another class, and that null is what
        // OrvikKit::clone() gets.
        return OrvikKit::clone(qobject_cast<const OrvikKit*>(source));
    case 1:
        return SolkaKit::clone(qobject_cast<const SolkaKit*>(source));
    case 3:
        return TaloKit::clone(qobject_cast<const TaloKit*>(source));
    default:
        return nullptr;
    }
}

void install()
{
    MeasurementKit::setFactory(&make, &clone);
}

} // namespace EditionKits
