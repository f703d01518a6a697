#pragma once
// Holds a measurement in use for as long as it lives, by a read or write claim on its stored id
// (StoredUses): a measurement in use is neither deleted by the user nor freed by a reload, nor are
// its stored files replaced by a sync. While a replacement runs the claim waits for its end, except
// on the GUI thread, where it is refused and says why. Movable, not copyable; an empty or refused
// holder holds nothing.
#include "storedclaim.h"
#include "storeduses.h"

#include <QString>

class Measurement;

class MeasurementUse
{
public:
    MeasurementUse() = default;
    // part: what a Read reads (StoredUses::claim).
    explicit MeasurementUse(Measurement* measurement, StoredUses::Kind kind = StoredUses::Kind::Read, quint64 part = 0);
    // Keeps the object alive from now on but takes the claim only at claim(), on the thread that
    // does the work (where it may wait for a replacement to end).
    static MeasurementUse claimLater(Measurement* measurement, StoredUses::Kind kind = StoredUses::Kind::Read);
    // The claim of a claimLater() holder; false when refused (the object stays alive).
    bool claim();
    ~MeasurementUse();
    MeasurementUse(MeasurementUse&& other) noexcept;
    MeasurementUse& operator=(MeasurementUse&& other) noexcept;
    MeasurementUse(const MeasurementUse&) = delete;
    MeasurementUse& operator=(const MeasurementUse&) = delete;

    // The measurement held; null for an empty or refused holder.
    Measurement* measurement() const { return m_measurement; }
    // Why the hold was refused; empty when it holds or was asked for nothing.
    QString refusal() const { return m_claim.refusal(); }
    const StoredClaim& storedClaim() const { return m_claim; }
    // Gives the hold back now instead of at the end of the scope.
    void release();

private:
    Measurement* m_measurement = nullptr;
    StoredUses::Kind m_kind = StoredUses::Kind::Read;
    quint64 m_part = 0;
    StoredClaim m_claim;
};
