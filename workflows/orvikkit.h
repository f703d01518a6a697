#pragma once
// The kit of the ORVIK edition: sensors recording together, with the edition's states and attributes.
#include "kit.h"

class OrvikKit : public Kit
{
    Q_OBJECT
public:
    enum KitState { STATE_CONFIGURED = 0, STATE_RUNNING = 1, STATE_STOPPED = 2, STATE_UPLOADED = 3, STATE_EXPORTED = 4 };
    Q_ENUM(KitState)
    enum OrvikKitAttribute { ATTR_KIT_STATE = 0 };
    Q_ENUM(OrvikKitAttribute)

    explicit OrvikKit(quint64 kitId = 0, QObject* parent = nullptr);

    // A copy of the kit with the same id and attributes; null for null.
    static OrvikKit* clone(const OrvikKit* source);

protected:
    Kit* createEmpty() const override;
};
