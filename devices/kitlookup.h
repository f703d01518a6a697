#pragma once
// What the device lists ask of the kits of the running edition. The kit model implements it and
// is handed to the device manager at start-up.
#include <QString>

class KitLookup
{
public:
    virtual ~KitLookup() = default;

    // Whether the sensor (serial as hexadecimal text) belongs to any kit.
    virtual bool isDeviceAssignedToKit(QString serial) const = 0;
    // The left and right foot sensors of a running-analysis kit (0 where none is set); false when
    // the id names no kit of that edition.
    virtual bool getTaloKitSerials(quint64 kitId, quint64* left, quint64* right) const = 0;
};
