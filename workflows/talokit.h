#pragma once
// The kit of the TALO edition: an athlete's left and right foot sensors with a name, named by
// serial in its attributes.
#include "kit.h"

class TaloKit : public Kit
{
    Q_OBJECT
public:
    enum KitState { STATE_CONFIGURED = 0, STATE_RUNNING = 1, STATE_STOPPED = 2, STATE_UPLOADED = 3, STATE_PROCESSED = 4 };
    Q_ENUM(KitState)
    enum TaloKitAttribute {
        ATTR_KIT_STATE = 0,
        ATTR_KIT_NAME = 1,
        ATTR_LEFT_SERIAL = 2,
        ATTR_RIGHT_SERIAL = 3,
        ATTR_RUN_NUMBER = 4,
        ATTR_RUN_DESCRIPTION = 5
    };
    Q_ENUM(TaloKitAttribute)

    // The kit id is also the id the kit is stored under.
    explicit TaloKit(quint64 kitId = 0, QObject* parent = nullptr);

    // A copy of the kit with the same id and attributes, not yet stored anywhere; null for null.
    static TaloKit* clone(const TaloKit* source);

    QString getLabel() const override;
    QString getSuffix() const override;
    // The left sensor, then the right one, each when its serial is a hexadecimal number other than 0.
    QList<quint64> getDeviceSerials() const override;

    // The sensor serials of the attributes; 0 when absent or not hexadecimal.
    quint64 getLeftSerial() const;
    quint64 getRightSerial() const;

protected:
    Kit* createEmpty() const override;
};
