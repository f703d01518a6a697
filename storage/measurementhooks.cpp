/*
 * Passes each countLife call on to the callback last handed in, and does nothing while there is
 * none.
 */
#include "measurementhooks.h"

#include "handedhook.h"

namespace {
HandedHook<MeasurementHooks::LifeCounter> g_counter;
}

void MeasurementHooks::setLifeCounter(LifeCounter counter)
{
    g_counter.set(std::move(counter));
}

void MeasurementHooks::countLife(bool created)
{
    const LifeCounter counter = g_counter.get();
    if (counter)
        counter(created);
}
