#include "measurementuse.h"

#include "measurement.h"

#include <utility>

MeasurementUse::MeasurementUse(Measurement* measurement)
    : m_measurement(measurement)
{
    if (m_measurement)
        m_measurement->acquireUse();
}

MeasurementUse::~MeasurementUse()
{
    release();
}

MeasurementUse::MeasurementUse(MeasurementUse&& other) noexcept
    : m_measurement(std::exchange(other.m_measurement, nullptr))
{
}

MeasurementUse& MeasurementUse::operator=(MeasurementUse&& other) noexcept
{
    if (this != &other) {
        release();
        m_measurement = std::exchange(other.m_measurement, nullptr);
    }
    return *this;
}

void MeasurementUse::release()
{
    if (Measurement* measurement = std::exchange(m_measurement, nullptr))
        measurement->releaseUse();
}
