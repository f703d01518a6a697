/*
 * Answers questions about one kit from its stored attributes: which sensors it has, how far it has
 * come and which personal values apply. States are compared by a rank of their own, not by their
 * numbers. Personal values come back with their source, and getMaxHeartRate builds its estimate on
 * getAge.
 */
#include "solkakit.h"

#include "helper.h"

#include <limits>

namespace {

QJsonObject sourced(SolkaKit::SoldierValueSource source, int value)
{
    return QJsonObject { { QStringLiteral("source"), int(source) }, { QStringLiteral("value"), value } };
}

}

SolkaKit::SolkaKit(quint64 kitId, QObject* parent)
    : Kit(kitId, parent)
{
}

SolkaKit* SolkaKit::clone(const SolkaKit* source)
{
    return qobject_cast<SolkaKit*>(Kit::clone(source));
}

Kit* SolkaKit::createEmpty() const
{
    return new SolkaKit;
}

QString SolkaKit::getSuffix() const
{
    return QStringLiteral("pwk");
}

QList<quint64> SolkaKit::getDeviceSerials() const
{
    return setSerials({ getHipSerial(), getBackpackSerial() });
}

int SolkaKit::stateRank(int state)
{
    switch (state) {
    case STATE_CONFIGURED: return 1;
    case STATE_INITIALIZED: return 2;
    case STATE_RUNNING: return 3;
    case STATE_STOPPED: return 4;
    case STATE_UPLOADING: return 5;
    case STATE_UPLOADED: return 6;
    case STATE_PROCESSING: return 7;
    case STATE_PROCESSED: return 8;
    default: return 0;
    }
}

// An unknown requested state has rank 0 and is met by any kit, while an unknown kit state meets no
// known request. Uploaded (6) is at least stopped (4); running (3) is not.
bool SolkaKit::isStateAtLeast(int kitState, int requestedState) const
{
    const int requested = stateRank(requestedState);
    return requested == 0 || stateRank(kitState) >= requested;
}

quint64 SolkaKit::getHipSerial() const
{
    return Helper::hexToQuint64(getKitAttribute(ATTR_HIP_SERIAL).toString());
}

quint64 SolkaKit::getBackpackSerial() const
{
    return Helper::hexToQuint64(getKitAttribute(ATTR_BACKPACK_SERIAL).toString());
}

double SolkaKit::getREE() const
{
    bool ok = false;
    const double ree = getKitAttribute(ATTR_REE).toDouble(&ok);
    return ok ? ree : 0.0;
}

// Text such as 72.5 is not a whole number: the result is false and value becomes 0.
bool SolkaKit::intAttribute(int attribute, int& value) const
{
    bool ok = false;
    value = getKitAttribute(attribute).toString().toInt(&ok);
    return ok;
}

QJsonObject SolkaKit::personalValue(int userAttribute, int systemAttribute, int systemAbove, int fallback) const
{
    int value = 0;
    if (intAttribute(userAttribute, value) && value >= 1)
        return sourced(VALUE_USER, value);
    // The processing stores the values it finds as decimal numbers: reported rounded.
    bool ok = false;
    const double found = systemAttribute >= 0 ? getKitAttribute(systemAttribute).toString().toDouble(&ok) : 0.0;
    // NaN fails the first comparison and infinity the last, which also keeps qRound within int. A
    // found 61.6 is reported as 62.
    if (ok && found >= 1.0 && found > systemAbove && found <= std::numeric_limits<int>::max())
        return sourced(VALUE_SYSTEM, qRound(found));
    return sourced(VALUE_DEFAULT, fallback);
}

QJsonObject SolkaKit::getAge() const
{
    int age = 0;
    return intAttribute(ATTR_AGE, age) ? sourced(VALUE_USER, age) : sourced(VALUE_DEFAULT, DefaultAge);
}

QJsonObject SolkaKit::getHeight() const
{
    return personalValue(ATTR_HEIGHT, -1, 0, DefaultHeight);
}

QJsonObject SolkaKit::getWeight() const
{
    return personalValue(ATTR_WEIGHT, -1, 0, DefaultWeight);
}

QJsonObject SolkaKit::getRestingHeartRate() const
{
    return personalValue(ATTR_RESTING_HR_USER, ATTR_RESTING_HR_SYSTEM, 0, DefaultRestingHeartRate);
}

QJsonObject SolkaKit::getMaxHeartRate() const
{
    // Age 40 gives 180, which is also the limit a system value must exceed: 179.6 yields the
    // default 180, 185.2 is reported as 185. A user's 150 is taken as it is.
    const int estimate = 220 - getAge().value(QStringLiteral("value")).toInt();
    return personalValue(ATTR_MAX_HEART_RATE_USER, ATTR_MAX_HEART_RATE_SYSTEM, estimate, estimate);
}
