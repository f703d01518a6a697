#include "measurementhooks.h"

#include <QMutex>

namespace {
QMutex g_mutex;
MeasurementHooks::LifeCounter g_counter;
MeasurementHooks::FormatFunction g_format;
}

void MeasurementHooks::setLifeCounter(LifeCounter counter)
{
    QMutexLocker locker(&g_mutex);
    g_counter = std::move(counter);
}

void MeasurementHooks::countLife(bool created)
{
    LifeCounter counter;
    {
        QMutexLocker locker(&g_mutex);
        counter = g_counter;
    }
    if (counter)
        counter(created);
}

void MeasurementHooks::setDateTimeFileNameFormat(FormatFunction format)
{
    QMutexLocker locker(&g_mutex);
    g_format = std::move(format);
}

QString MeasurementHooks::dateTimeFileNameFormat()
{
    FormatFunction format;
    {
        QMutexLocker locker(&g_mutex);
        format = g_format;
    }
    return format ? format() : QStringLiteral("yyyy-MM-dd_hh-mm-ss");
}
