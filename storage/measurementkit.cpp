/*
 * Forwards the making and copying of kits to two functions handed in from outside, so that callers
 * get a kit without naming its class.
 */
#include "measurementkit.h"

#include "handedhook.h"

namespace {
HandedHook<MeasurementKit::Maker> g_maker;
HandedHook<MeasurementKit::Cloner> g_cloner;
}

MeasurementKit::MeasurementKit(QObject* parent)
    : Storable(parent)
{
}

void MeasurementKit::setFactory(Maker maker, Cloner cloner)
{
    g_maker.set(std::move(maker));
    g_cloner.set(std::move(cloner));
}

MeasurementKit* MeasurementKit::make(int edition)
{
    const Maker maker = g_maker.get();
    return maker ? maker(edition) : nullptr;
}

MeasurementKit* MeasurementKit::clone(int edition, const MeasurementKit* source)
{
    const Cloner cloner = g_cloner.get();
    // A null source gives null without the cloner being asked.
    return (cloner && source) ? cloner(edition, source) : nullptr;
}
