#pragma once
// Holds a measurement in use for as long as it lives: a measurement in use is neither deleted by
// the user nor freed by a reload, nor are its stored files replaced by a sync; a hold taken while a
// replacement runs waits for its end. Movable, not copyable; an empty holder holds nothing.
#include <QString>

class Measurement;

class MeasurementUse
{
public:
    MeasurementUse() = default;
    explicit MeasurementUse(Measurement* measurement);
    ~MeasurementUse();
    MeasurementUse(MeasurementUse&& other) noexcept;
    MeasurementUse& operator=(MeasurementUse&& other) noexcept;
    MeasurementUse(const MeasurementUse&) = delete;
    MeasurementUse& operator=(const MeasurementUse&) = delete;

    Measurement* measurement() const { return m_measurement; }
    // Gives the hold back now instead of at the end of the scope.
    void release();

private:
    Measurement* m_measurement = nullptr;
    // The stored id the hold is counted under (the measurement's in the session of the start).
    QString m_key;
};
