#pragma once
// The kit of the SOLKA edition: a soldier's hip and backpack sensors, heart-rate belt and personal
// values, with a state lifecycle whose ranks decide which state comes later.
#include "kit.h"

#include <QJsonObject>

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
    enum SolkaKitAttribute {
        ATTR_KIT_STATE = 0,
        ATTR_KIT_NAME = 1,
        ATTR_HIP_SERIAL = 2,
        ATTR_BACKPACK_SERIAL = 3,
        ATTR_HR_ADDRESS = 4,
        ATTR_HR_NAME = 5,
        ATTR_HR_TYPE = 6,
        ATTR_RESTING_HR_SYSTEM = 7,
        ATTR_RESTING_HR_USER = 8,
        ATTR_AGE = 9,
        ATTR_GENDER = 10,
        ATTR_WEIGHT = 11,
        ATTR_HEIGHT = 12,
        ATTR_REE = 13,
        ATTR_MAX_HEART_RATE_SYSTEM = 14,
        ATTR_MAX_HEART_RATE_USER = 15
    };
    Q_ENUM(SolkaKitAttribute)
    enum SOLKAUserTags { TAG_SPORTS_START = 0, TAG_SPORTS_END = 1 };
    Q_ENUM(SOLKAUserTags)
    enum SoldierValueSource { VALUE_USER = 0, VALUE_SYSTEM = 1, VALUE_DEFAULT = 2 };
    Q_ENUM(SoldierValueSource)

    static constexpr int DefaultAge = 20;
    static constexpr int DefaultHeight = 170;
    static constexpr int DefaultWeight = 75;
    static constexpr int DefaultRestingHeartRate = 57;

    explicit SolkaKit(quint64 kitId = 0, QObject* parent = nullptr);

    // A copy of the kit with the same id and attributes; null for null.
    static SolkaKit* clone(const SolkaKit* source);

    QString getSuffix() const override;
    // The hip sensor, then the backpack sensor, each when set.
    QList<quint64> getDeviceSerials() const override;
    // By lifecycle rank; a requested state outside the lifecycle is always reached.
    bool isStateAtLeast(int kitState, int requestedState) const override;
    static int stateRank(int state);

    // The sensor serials of the attributes; 0 when absent or not hexadecimal.
    quint64 getHipSerial() const;
    quint64 getBackpackSerial() const;
    double getREE() const;

    // Personal values as {"source": SoldierValueSource, "value": integer}.
    Q_INVOKABLE QJsonObject getAge() const;
    Q_INVOKABLE QJsonObject getHeight() const;
    Q_INVOKABLE QJsonObject getWeight() const;
    Q_INVOKABLE QJsonObject getRestingHeartRate() const;
    Q_INVOKABLE QJsonObject getMaxHeartRate() const;

protected:
    Kit* createEmpty() const override;

private:
    // The attribute as an integer; false when it is no number.
    bool intAttribute(int attribute, int& value) const;
    // The user's value when at least 1, else the system's under its own condition, else the default.
    QJsonObject personalValue(int userAttribute, int systemAttribute, int systemAbove, int fallback) const;
};
