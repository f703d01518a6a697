#pragma once
// The kit of the TALO edition: a left and a right sensor, named by serial in its attributes.
#include "kit.h"

class TaloKit : public Kit
{
    Q_OBJECT
public:
    enum KitState { STATE_CONFIGURED = 0, STATE_RUNNING = 1, STATE_STOPPED = 2, STATE_UPLOADED = 3, STATE_PROCESSED = 4 };
    Q_ENUM(KitState)
    enum TaloKitAttribute { ATTR_KIT_STATE = 0, ATTR_LEFT_SERIAL = 2, ATTR_RIGHT_SERIAL = 3 };
    Q_ENUM(TaloKitAttribute)

    explicit TaloKit(quint64 kitId = 0, QObject* parent = nullptr);

    // A copy of the kit with the same id and attributes; null for null.
    static TaloKit* clone(const TaloKit* source);

    // The sensor serials of the attributes; 0 when absent or not hexadecimal.
    quint64 getLeftSerial() const;
    quint64 getRightSerial() const;

protected:
    Kit* createEmpty() const override;
};
