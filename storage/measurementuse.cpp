#include "measurementuse.h"

#include "measurement.h"
#include "storeduses.h"

#include <utility>

MeasurementUse::MeasurementUse(Measurement* measurement)
    : m_measurement(measurement)
{
    if (!m_measurement)
        return;
    m_key = StoredUses::keyOf(m_measurement->getId());
    StoredUses::hold(m_key);
    m_measurement->acquireUse();
}

MeasurementUse::~MeasurementUse()
{
    release();
}

MeasurementUse::MeasurementUse(MeasurementUse&& other) noexcept
    : m_measurement(std::exchange(other.m_measurement, nullptr))
    , m_key(std::exchange(other.m_key, QString()))
{
}

MeasurementUse& MeasurementUse::operator=(MeasurementUse&& other) noexcept
{
    if (this != &other) {
        release();
        m_measurement = std::exchange(other.m_measurement, nullptr);
        m_key = std::exchange(other.m_key, QString());
    }
    return *this;
}

void MeasurementUse::release()
{
    if (Measurement* measurement = std::exchange(m_measurement, nullptr)) {
        StoredUses::release(std::exchange(m_key, QString()));
        measurement->releaseUse();
    }
}
