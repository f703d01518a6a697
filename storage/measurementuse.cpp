/*
 * Ties two holds on a measurement together: a use of the object, taken with acquireUse(), and a
 * claim on its stored id. The constructor takes both and gives the use back if the claim is
 * refused, while claimLater() leaves the claim to a later claim(). A move hands both over, and
 * release() ends both.
 */
#include "measurementuse.h"

#include "logcategories.h"
#include "measurement.h"

#include <utility>

MeasurementUse::MeasurementUse(Measurement* measurement, StoredUses::Kind kind, quint64 part)
    : m_kind(kind)
    , m_part(part)
{
    if (!measurement)
        return;
    m_measurement = measurement;
    m_measurement->acquireUse();
    if (!claim())
        release();
}

MeasurementUse MeasurementUse::claimLater(Measurement* measurement, StoredUses::Kind kind)
{
    MeasurementUse use;
    use.m_kind = kind;
    use.m_measurement = measurement;
    if (measurement)
        measurement->acquireUse();
    return use;
}

bool MeasurementUse::claim()
{
    if (!m_measurement)
        return false;
    // A repeated call keeps the claim it has instead of asking for a second one.
    if (m_claim.isHeld())
        return true;
    m_claim = StoredUses::claim(m_kind, StoredUses::keyOf(m_measurement->getId()), QString(), nullptr, m_part);
    if (m_claim.isHeld())
        return true;
    qCWarning(vnData).noquote() << "Measurement" << m_measurement->getMeasurementIdString()
                                << "cannot be used now:" << m_claim.refusal();
    return false;
}

MeasurementUse::~MeasurementUse()
{
    release();
}

MeasurementUse::MeasurementUse(MeasurementUse&& other) noexcept
    : m_measurement(std::exchange(other.m_measurement, nullptr))
    , m_kind(other.m_kind)
    , m_part(other.m_part)
    , m_claim(std::move(other.m_claim))
{
}

MeasurementUse& MeasurementUse::operator=(MeasurementUse&& other) noexcept
{
    if (this != &other) {
        // The hold this object had is given back first, or its use would never be released.
        release();
        m_measurement = std::exchange(other.m_measurement, nullptr);
        m_kind = other.m_kind;
        m_part = other.m_part;
        m_claim = std::move(other.m_claim);
    }
    return *this;
}

void MeasurementUse::release()
{
    m_claim.end();
    // Cleared as it is read, so the destructor after an explicit release() does not give the use
    // back twice.
    if (Measurement* measurement = std::exchange(m_measurement, nullptr))
        measurement->releaseUse();
}
