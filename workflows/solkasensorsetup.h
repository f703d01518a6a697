#pragma once
// The commands that prepare one sensor of a SOLKA kit for an unattended recording window, in the
// order the sensor must take them, with the tracks the measurement must hold for them.
#include <QList>
#include <QString>

class Message;
class SolkaKit;

struct SolkaSetupOptions
{
    bool wipeDevices = false;
    bool btleLongRun = false;
    bool useStatusLEDs = false;
    bool recordRawData = false;
    bool recordPressure = false;
    // The belt's listening policy of a long run: wait in burst, burst tries, wait between bursts,
    // timeout after.
    quint8 longRunHrTimes[4] = { 60, 2, 120, 20 };
    // The recording window and the sensor's clock, in seconds since 1970 UTC.
    quint32 now = 0;
    quint32 start = 0;
    quint32 stop = 0;
    quint64 measurementId = 0;
};

class SolkaSensorSetup
{
public:
    enum Role { Hip = 0, Backpack = 1 };
    static constexpr quint32 HipColour = 0x1F8FFF;
    static constexpr quint32 BackpackColour = 0xFFA600;
    static constexpr quint64 FeaturesWithLeds = 0xFFFFFFFFC0807C02ULL;
    static constexpr quint64 FeaturesWithoutLeds = 0xFFFFFFFFC0802402ULL;
    static constexpr quint32 InactivityValue = 0x000400B4;
    static constexpr quint32 MotionIrqConfig = 0x00308003;
    // Hip firmware built after this stamp records the belt's RR intervals.
    static constexpr quint64 RrIntervalFirmware = 180926000000ULL;
    static constexpr quint16 PressureDownSampling = 128;

    // A track the sensor records and the measurement shows.
    struct VisibleTrack
    {
        quint16 trackId = 0;
        quint8 configIndex = 0;
    };

    // hipFirmware: the hip sensor's firmware text, empty when the sensor is not known.
    SolkaSensorSetup(const SolkaKit& kit, Role role, const SolkaSetupOptions& options, const QString& hipFirmware);

    quint64 serial() const { return m_serial; }
    // The commands, made anew by each call; the caller owns them. None for a role without a sensor.
    QList<Message*> commands() const;
    QList<VisibleTrack> visibleTracks() const;
    // The belt's 64-bit address: the address text, "000" and the type's last character read as one
    // hexadecimal number; 0 (and ok false) when that is no hexadecimal number of at most 16 digits.
    static quint64 beltAddress(const QString& address, const QString& type, bool* ok = nullptr);
    // Whether the firmware text's 12-digit build stamp lies after the RR interval stamp.
    static bool recordsRrIntervals(const QString& firmware);

private:
    // The AddTrack rows of the role: (track, down-sampling, visible, configuration index).
    struct TrackRow
    {
        quint16 trackId;
        quint16 downSampling;
        bool visible;
        quint8 configIndex;
    };
    QList<TrackRow> baseTracks() const;
    QList<TrackRow> beltTracks() const;
    QList<TrackRow> pressureTracks() const;
    void appendTracks(QList<Message*>& list, const QList<TrackRow>& rows) const;
    bool hasBelt() const { return m_role == Hip && !m_beltAddressText.isEmpty(); }

    Role m_role = Hip;
    quint64 m_serial = 0;
    SolkaSetupOptions m_options;
    QString m_beltAddressText;
    QString m_beltTypeText;
    QString m_hipFirmware;
};
