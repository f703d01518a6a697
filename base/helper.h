#pragma once
// Settings access (optionally enciphered), session storage paths, CRC, names, ids and device lookups.
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class Helper : public QObject
{
    Q_OBJECT
public:
    // Objects whose creation and destruction are counted for diagnostics.
    enum ObjectCounter {
        MeasurementsCreated,
        MeasurementsDestroyed,
        TracksCreated,
        TracksDestroyed,
        TrackListsCreated,
        TrackListsDestroyed,
        ObjectCounterCount
    };

    explicit Helper(QObject* parent = nullptr);

    // The plain helper that every path lookup reads its session settings through.
    static Helper& instance();

    void setSettingsScope(const QString& organisation, const QString& application);
    QString organisationName() const { return m_organisationName; }
    QString applicationName() const { return m_applicationName; }

    // The settings file of the current scope, as the screens name it to the user.
    Q_INVOKABLE QString settingsFileName() const;
    Q_INVOKABLE QVariant getSetting(const QString& name, bool encrypted = false, quint64 key = 0) const;
    Q_INVOKABLE void setSetting(const QString& name, const QVariant& value, bool encrypted = false,
                                quint64 key = 0);
    void setDefaultSetting(const QString& name, const QVariant& value, bool encrypted = false,
                           quint64 key = 0);

    // Told of every value written through setSetting (by any instance), after it is stored, with
    // the plain value. One observer only: LoggingHelper takes it to keep its cached flags current.
    using SettingObserver = std::function<void(const QString& name, const QVariant& value)>;
    static void setSettingObserver(SettingObserver observer);

    Q_INVOKABLE QStringList getSessionSetting() const;
    // The selected session's storage root, ending in "/" ("" without a session); read once and
    // kept until "sessions", "selectedSession" or the settings scope change.
    Q_INVOKABLE QString getBasePath() const;
    Q_INVOKABLE QString getSessionName() const;
    QString getLogPath() const;
    // Creates the folder with its parents. Below the storage root only while the root itself
    // exists: a missing root is never made anew here (false, logged, the screens told once).
    Q_INVOKABLE bool AssureDirectoryExists(const QString& path) const;
    // Creates the storage root itself (the default one under the documents folder at first start).
    bool createStorageRoot() const;

    // Storage folders of the selected session: base path + a fixed name, or "" without a session.
    QString getDataPath() const;
    QString getDevicesPath() const;
    QString getKitsPath() const;
    QString getHeartRateBeltsPath() const;
    QString getInterfacesPath() const;
    QString getCalibrationPath() const;
    QString getExportsPath() const;
    Q_INVOKABLE QString getFirmwarePath() const;
    QString getHostSoftwarePath() const;
    QString getTestLogPath() const;
    QString getTestSettingsPath() const;
    QString getJsObjectPath() const;
    QString getJsonStoragePath() const;
    QString getTempPath() const;
    Q_INVOKABLE QString getCloudSyncOutDir() const;
    Q_INVOKABLE QString getCloudSyncInDir() const;

    // Edition of the running program (setting "selectedApp") and its four-character code, whose
    // first letter is the device-type letter of that edition's sensors.
    quint8 getSelectedApp() const;
    QString getAppShortCode() const;
    static QString getEditionShortCode(uchar edition);
    // Code name of an edition by its number ("" for an unknown one) and of the running edition.
    static QString editionCodeName(int edition);
    Q_INVOKABLE QString getAppCodeName() const;
    // The platform name the host-software builds are published under, whatever the host runs.
    Q_INVOKABLE QString getPlatform() const;
    // The absolute folder of the running program file, and that file's path.
    Q_INVOKABLE QString getBinPath() const;
    QString getApplicationFilePath() const;
    // Title of an edition ("" for an unknown one) and of the running program.
    static QString editionTitle(int edition);
    Q_INVOKABLE QString nameHostSoftware() const;
    // The git revision the program was built from and its build date ("yyyy.MM.dd.hh.mm.ss").
    Q_INVOKABLE QString revisionHostSoftware() const;
    Q_INVOKABLE QString buildDateHostSoftware() const;

    // Date and time formats of the settings "dateFormat" and "timeFormat"; the file-name form
    // replaces ".", "/" and ":" by "-" and the blank by "_".
    Q_INVOKABLE QString getDateFormat() const;
    Q_INVOKABLE QString getTimeFormat() const;
    Q_INVOKABLE QString getDateTimeFormat() const;
    Q_INVOKABLE QString getDateTimeFilenameFormat() const;

    // Newest calibration file of a sensor ("<serial>.pwcdm", the serial alone or after a character
    // that is no hexadecimal digit) or "" when there is none; its modification time goes to
    // lastModified when given.
    QString latestCalibrationFile(quint64 serial, QDateTime* lastModified = nullptr) const;

    static qint64 getStorageVersion() { return 20190107; }
    static quint16 crc16(const char* data, quint16 offset, quint16 length);
    static quint16 crc16(const QByteArray& data);
    static QString sanitizeName(const QString& name);
    static QString toFixedWidth(const QString& text, quint16 width);
    static quint64 randomId64();
    static quint64 hexToQuint64(const QString& text, bool* ok = nullptr);
    static QString toHex(quint64 value) { return QString::number(value, 16); }
    static void writeDebugText(const QString& fileName, const QString& text);

    // Diagnostic object counters, one set for the whole process; safe from any thread.
    static void countMeasurementCreated() { count(MeasurementsCreated); }
    static void countMeasurementDestroyed() { count(MeasurementsDestroyed); }
    static void countTrackCreated() { count(TracksCreated); }
    static void countTrackDestroyed() { count(TracksDestroyed); }
    static void countTrackListCreated() { count(TrackListsCreated); }
    static void countTrackListDestroyed() { count(TrackListsDestroyed); }
    quint64 objectCount(ObjectCounter counter) const;
    void resetObjectCounters();

    // Processes events for the given number of seconds (a monotonic wait).
    static void delay(uint seconds);

    Q_INVOKABLE QStringList getIpAddresses() const;
    Q_INVOKABLE QStringList getMACAddresses() const;
    Q_INVOKABLE QStringList getInterfacesAndAddresses() const;

    // Thread-safe serial -> (label, firmware text) map, filled by the device layer and read by
    // parser threads instead of the GUI-thread device model.
    static void setDeviceInfo(quint64 serial, const QString& label, const QString& firmware);
    static void removeDeviceInfo(quint64 serial);
    static bool deviceInfo(quint64 serial, QString* label, QString* firmware);
    // The label of a known sensor, else its serial in hexadecimal; safe from any thread.
    static QString getDeviceLabelBySerial(quint64 serial);

private:
    static void count(ObjectCounter counter);
    QString folder(const char* name) const;
    static QString readBasePath();
    // Logs a missing root and tells the screens, once until the root is there again.
    static void noteRootPresence(const QString& root, bool present);

    QString m_organisationName;
    QString m_applicationName;
};
