/*
 * Holds the data of one Bluetooth tag for display and defines the order in which tags are listed.
 */
#include "bluetoothtag.h"

namespace {
// In seconds, so a tag counts as recent for 50 minutes.
constexpr qint64 kRecentSecs = 3000;

bool isPreferredMake(const BluetoothTag* tag)
{
    return tag->name().contains(QLatin1String("MiniBeacon"))
        || tag->name().contains(QLatin1String("BlueUp"));
}
}

BluetoothTag::BluetoothTag(const QString& address, quint64 timeStamp, int rssi)
    : m_address(address)
    , m_timeStamp(timeStamp)
    , m_rssi(rssi)
{
}

QDateTime BluetoothTag::lastScan() const
{
    return QDateTime::fromSecsSinceEpoch(qint64(m_timeStamp));
}

void BluetoothTag::setAddress(const QString& address)
{
    m_address = address;
    emit addressChanged();
}

void BluetoothTag::setName(const QString& name)
{
    m_name = name;
    emit nameChanged();
}

// One signal covers both timeStamp and LastScan, since lastScan() is computed from the same field.
void BluetoothTag::setTimeStamp(quint64 timeStamp)
{
    m_timeStamp = timeStamp;
    emit timeChanged();
}

void BluetoothTag::setRSSI(int rssi)
{
    m_rssi = rssi;
    emit rssiChanged();
}

bool BluetoothTag::lessThan(const BluetoothTag* a, const BluetoothTag* b, qint64 nowSecs)
{
    const bool preferredA = isPreferredMake(a);
    const bool preferredB = isPreferredMake(b);
    int scoreA = preferredA ? 1 : 0;
    int scoreB = preferredB ? 1 : 0;
    // Age counts only between tags of the same group: a preferred tag unseen for days scores 1 and
    // still precedes another one seen just now, which stays at 0.
    if (preferredA == preferredB) {
        if (nowSecs - qint64(a->timeStamp()) < kRecentSecs)
            ++scoreA;
        if (nowSecs - qint64(b->timeStamp()) < kRecentSecs)
            ++scoreB;
    }
    if (scoreA != scoreB)
        return scoreA > scoreB;
    // Smaller first, so -90 comes before -60.
    return a->rssi() < b->rssi();
}

// Reads the clock at each call; the overload with nowSecs can hold one moment for a whole sort.
bool BluetoothTag::lessThan(const BluetoothTag* a, const BluetoothTag* b)
{
    return lessThan(a, b, QDateTime::currentSecsSinceEpoch());
}
