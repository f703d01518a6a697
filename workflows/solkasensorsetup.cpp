/*
 * Turns a kit and the chosen options into the command list for one sensor and the list of tracks
 * to show for it. The constructor copies the serial and belt texts out of the kit, so a later
 * change to the kit does not reach a setup already made. Three builders decide which track rows
 * apply; commands() makes an AddTrack of each row and visibleTracks() picks the visible ones, so
 * the two results agree as long as both use the same builders.
 */
#include "solkasensorsetup.h"

#include "devicefeatures.h"
#include "firmwarestamp.h"
#include "messages/settingcommands.h"
#include "solkakit.h"
#include "trackids.h"

#include <QRegularExpression>

SolkaSensorSetup::SolkaSensorSetup(const SolkaKit& kit, Role role, const SolkaSetupOptions& options,
                                   const QString& hipFirmware)
    : m_role(role)
    , m_serial(role == Hip ? kit.getHipSerial() : kit.getBackpackSerial())
    , m_options(options)
    , m_beltAddressText(kit.getKitAttribute(SolkaKit::ATTR_HR_ADDRESS).toString())
    , m_beltTypeText(kit.getKitAttribute(SolkaKit::ATTR_HR_TYPE).toString())
    , m_hipFirmware(hipFirmware)
{
}

quint64 SolkaSensorSetup::beltAddress(const QString& address, const QString& type, bool* ok)
{
    // Sixteen hexadecimal digits fill 64 bits, so a text that matches cannot overflow the
    // conversion below. Separators such as colons make the text invalid.
    static const QRegularExpression hexadecimal(QStringLiteral("^[0-9A-Fa-f]{1,16}$"));
    // Address "12AB" with type "x1" gives "12AB0001", read as 0x12AB0001.
    const QString text = address + QStringLiteral("000") + type.right(1);
    const bool valid = hexadecimal.match(text).hasMatch();
    if (ok)
        *ok = valid;
    return valid ? text.toULongLong(nullptr, 16) : 0;
}

bool SolkaSensorSetup::recordsRrIntervals(const QString& firmware)
{
    // The comparison is strict: a stamp equal to the limit does not count, 180926000001 does.
    return FirmwareStamp::of(firmware) > RrIntervalFirmware;
}

QList<SolkaSensorSetup::TrackRow> SolkaSensorSetup::baseTracks() const
{
    // The loop adds 0, 1 and 2 to the first raw track's id, so it relies on the three axis ids
    // being consecutive.
    QList<TrackRow> rows;
    // The raw acceleration is configured in every case; the measurement shows it only when asked.
    for (int axis = 0; axis < 3; ++axis)
        rows.append({ quint16(TrackIds::MPU9250_ACC_X_RAW + axis), 1, m_options.recordRawData, 2 });
    rows.append({ TrackIds::DSP_SOLKA_COUNTS_X_TARGET, 1, true, 0 });
    rows.append({ TrackIds::DSP_SOLKA_STEPS_TARGET, 1, true, 0 });
    return rows;
}

QList<SolkaSensorSetup::TrackRow> SolkaSensorSetup::beltTracks() const
{
    QList<TrackRow> rows;
    // visibleTracks() calls this without a belt check of its own.
    if (!hasBelt())
        return rows;
    rows.append({ TrackIds::BLE_HEARTRATE, 0, true, 0 });
    if (recordsRrIntervals(m_hipFirmware))
        rows.append({ TrackIds::BLE_RR_INTERVAL, 0, true, 0 });
    return rows;
}

QList<SolkaSensorSetup::TrackRow> SolkaSensorSetup::pressureTracks() const
{
    QList<TrackRow> rows;
    if (m_role == Hip && m_options.recordPressure) {
        rows.append({ TrackIds::MS5637_PRESS, PressureDownSampling, true, 0 });
        rows.append({ TrackIds::MS5637_TEMP, PressureDownSampling, true, 0 });
    }
    return rows;
}

QList<SolkaSensorSetup::VisibleTrack> SolkaSensorSetup::visibleTracks() const
{
    QList<VisibleTrack> tracks;
    if (m_serial == 0)
        return tracks;
    for (const TrackRow& row : baseTracks() + beltTracks() + pressureTracks()) {
        // A hidden row is still configured on the sensor by commands().
        if (row.visible)
            tracks.append({ row.trackId, row.configIndex });
    }
    return tracks;
}

void SolkaSensorSetup::appendTracks(QList<Message*>& list, const QList<TrackRow>& rows) const
{
    for (const TrackRow& row : rows)
        list << new AddTrack(m_serial, row.trackId, row.downSampling, row.visible ? 1 : 0, row.configIndex);
}

QList<Message*> SolkaSensorSetup::commands() const
{
    QList<Message*> list;
    if (m_serial == 0)
        return list;
    const quint64 serial = m_serial;
    list << new SetDeviceColor(serial, m_role == Hip ? HipColour : BackpackColour)
         << new SetFeatures(serial, m_options.useStatusLEDs ? FeaturesWithLeds : FeaturesWithoutLeds);
    if (m_options.wipeDevices)
        list << new DeleteMeasurements(serial);
    // The reset precedes the first AddTrack, so it cannot affect the rows appended below.
    list << new ResetTracks(serial) << new SetMeasurementId(serial, m_options.measurementId)
         << new SetPowerMan(serial, SetPowerMan::DEFAULT_POWER_MANAGER);
    appendTracks(list, baseTracks());
    if (hasBelt()) {
        const quint8* times = m_options.longRunHrTimes;
        list << new SetBtleAddress(serial, beltAddress(m_beltAddressText, m_beltTypeText));
        // Both variants pass wait in burst, tries, wait between bursts and timeout, in that order.
        list << (m_options.btleLongRun ? new SetHrTimes(serial, times[0], times[1], times[2], times[3])
                                       : new SetHrTimes(serial, 10, 5, 3, 20));
        appendTracks(list, beltTracks());
    }
    appendTracks(list, pressureTracks());
    // StoreSettings stays last, after the settings it follows; the clock is set before the
    // recording window.
    list << new SetInactVal(serial, InactivityValue) << new SetMotionIRQ(serial, MotionIrqConfig)
         << new SetTime(serial, m_options.now) << new SetFeature(serial, FEATURE_REC_ON_TIME, 1)
         << new SetRecStop(serial, m_options.stop) << new SetRecStart(serial, m_options.start)
         << new StoreSettings(serial);
    return list;
}
