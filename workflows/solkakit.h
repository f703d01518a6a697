#pragma once
// The kit of the SOLKA and MERIDON editions: a wearer's hip sensor and heart-rate belt.
#include "kit.h"

class SolkaKit : public Kit
{
    Q_OBJECT
public:
    enum KitState {
        STATE_CONFIGURED = 0,
        STATE_INITIALIZED = 1,
        STATE_RUNNING = 2,
        STATE_STOPPED = 3,
        STATE_UPLOADED = 4,
        STATE_PROCESSED = 5,
        STATE_UPLOADING = 6,
        STATE_PROCESSING = 7
    };
    Q_ENUM(KitState)
    enum SolkaKitAttribute { ATTR_KIT_STATE = 0, ATTR_HIP_SERIAL = 2, ATTR_HR_ADDRESS = 4 };
    Q_ENUM(SolkaKitAttribute)
    enum SOLKAUserTags { TAG_NONE = 0 };
    Q_ENUM(SOLKAUserTags)
    enum SoldierValueSource { SOURCE_DEFAULT = 0 };
    Q_ENUM(SoldierValueSource)

    explicit SolkaKit(QObject* parent = nullptr);

    // A copy of the kit with the same id, attributes and values; null for null.
    static SolkaKit* clone(const SolkaKit* source);

protected:
    Kit* createEmpty() const override;
};
