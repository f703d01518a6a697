#include "measurementhooks.h"

#include "handedhook.h"

namespace {
HandedHook<MeasurementHooks::LifeCounter> g_counter;
HandedHook<MeasurementHooks::FormatFunction> g_format;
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

void MeasurementHooks::setDateTimeFileNameFormat(FormatFunction format)
{
    g_format.set(std::move(format));
}

QString MeasurementHooks::dateTimeFileNameFormat()
{
    const FormatFunction format = g_format.get();
    return format ? format() : QStringLiteral("yyyy-MM-dd_hh-mm-ss");
}
