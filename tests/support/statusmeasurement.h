#pragma once
// A measurement whose stored status (pending, active, finished) is set directly, as a record read
// from disk brings it. Header-only: only tests that link the storage layer include it.
#include "measurement.h"

class StatusMeasurement : public Measurement
{
public:
    StatusMeasurement(quint64 id, quint8 status)
        : Measurement(nullptr, id)
    {
        m_status = status;
    }
};
