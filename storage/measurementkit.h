#pragma once
// A kit as a measurement sees it: id, attributes (the state is attribute 0), the state comparison
// and the in-measurement storage folder. The edition kits derive from it; the application hands in
// how to make and copy the running edition's kits, so the measurement never names their classes.
#include "storable.h"

#include <QVariant>

#include <functional>

class MeasurementKit : public Storable
{
    Q_OBJECT
public:
    explicit MeasurementKit(QObject* parent = nullptr);

    virtual quint64 getKitId() const = 0;
    virtual QVariant getKitAttribute(int attribute) const = 0;
    // Whether a kit in kitState has reached requestedState.
    virtual bool isStateAtLeast(int kitState, int requestedState) const = 0;
    // A measurement's copy stores its record in the measurement's folder.
    virtual void setInMeasurement(bool inMeasurement) = 0;
    virtual void setStoragePath(const QString& folder) = 0;

Q_SIGNALS:
    // Emitted with every announcement of a read record, beside the edition kit's own signal.
    void measurementKitLoaded(MeasurementKit* kit);

public:
    // Makes an empty kit of an edition (null for an edition without kits).
    using Maker = std::function<MeasurementKit*(int edition)>;
    // Copies a kit for use inside a measurement (null when the source is no kit of that edition).
    using Cloner = std::function<MeasurementKit*(int edition, const MeasurementKit* source)>;
    static void setFactory(Maker maker, Cloner cloner);
    // Null while no factory is handed in.
    static MeasurementKit* make(int edition);
    static MeasurementKit* clone(int edition, const MeasurementKit* source);
};
