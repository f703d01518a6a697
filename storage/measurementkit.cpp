#include "measurementkit.h"

#include <QMutex>

namespace {
QMutex g_factoryMutex;
MeasurementKit::Maker g_maker;
MeasurementKit::Cloner g_cloner;
}

MeasurementKit::MeasurementKit(QObject* parent)
    : Storable(parent)
{
}

void MeasurementKit::setFactory(Maker maker, Cloner cloner)
{
    QMutexLocker locker(&g_factoryMutex);
    g_maker = std::move(maker);
    g_cloner = std::move(cloner);
}

MeasurementKit* MeasurementKit::make(int edition)
{
    Maker maker;
    {
        QMutexLocker locker(&g_factoryMutex);
        maker = g_maker;
    }
    return maker ? maker(edition) : nullptr;
}

MeasurementKit* MeasurementKit::clone(int edition, const MeasurementKit* source)
{
    Cloner cloner;
    {
        QMutexLocker locker(&g_factoryMutex);
        cloner = g_cloner;
    }
    return (cloner && source) ? cloner(edition, source) : nullptr;
}
