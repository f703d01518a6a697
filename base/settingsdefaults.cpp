/*
 * Writes settings through a Helper from two tables: the keys an edition forces and the defaults
 * for the rest. applyEditionSettings picks one edition row and overwrites its keys.
 * setDefaultSettings then walks the default list, which fills in only keys that are absent. That
 * order matters: TALO forces Exporter/exportSecond to false while its default is true, and the
 * forced value stays because the key already exists when the defaults run. The storage path is
 * built in one place, so the session defaults and defaultStorageRoot give the same folder. No
 * state is kept between calls.
 */
#include "settingsdefaults.h"

#include "helper.h"

#include <QStandardPaths>
#include <QUrl>
#include <QVector>
#include <QtDebug>

namespace {

// One setting to write. The type held in the QVariant is fixed by the literal in the table, so 0,
// false and an empty QString are different defaults.
struct Entry
{
    // Read as Latin-1 when it is written, so keep keys to plain ASCII. It points to a string
    // literal and is never freed.
    const char* key;
    QVariant value;
    // Handed on by setDefaultSettings only; applyEditionSettings ignores it, so a forced key
    // marked true would not be passed on as enciphered. Entries that leave it out get false;
    // Network/WiFiConfigs and CloudSync/Password set it.
    bool enciphered = false;
};

// One row of the edition table: the name to match and what a match brings about.
struct Edition
{
    // Must equal the name that applyEditionSettings compares, letter case included, which is why
    // Qatrel is not in capitals here.
    const char* literal;
    // Null for an edition that logs nothing when it is chosen.
    const char* logLine;
    QVector<Entry> keys;
};

// Builds the table anew for each call. The selectedApp numbers run from 0 to 6 and differ in each
// row, but the rows do not stand in that order: TALO comes second and has 3, SOLKA comes fifth and
// has 1. A new edition needs a number of its own. selectedApp and Darnow/BedSensorEnabled have no
// entry in defaults(), so only a matching row here writes them.
QVector<Edition> editions()
{
    return {
        { "ORVIK", nullptr, { { "selectedApp", 0 }, { "Network/HostAnnouncerActive", false } } },
        { "TALO", nullptr,
          { { "selectedApp", 3 },
            { "Exporter/exportSampleNr", true },
            { "Exporter/exportSecond", false },
            { "Exporter/exportDate", false },
            { "Exporter/exportSampleTime", true },
            { "Exporter/offsetSampleNr", true },
            { "Network/HostAnnouncerActive", false } } },
        { "BRANDEL", nullptr,
          { { "selectedApp", 2 },
            { "Network/WifiReceiverActive", true },
            { "Interfaces/AutoConnectWifi", true },
            { "Network/HostAnnouncerActive", true } } },
        { "Qatrel", nullptr, { { "selectedApp", 4 } } },
        { "SOLKA", " SOLKA app chosen ",
          { { "Network/HostAnnouncerActive", false },
            { "Network/WifiReceiverActive", false },
            { "Interfaces/AutoConnectWifi", false },
            { "Interfaces/AutoConnectBluetooth", false },
            { "selectedApp", 1 },
            { "Exporter/exportDate", true } } },
        { "DARNOW", " Darnow Care app chosen ",
          { { "Updater/UpdaterActive", true },
            { "Network/WifiReceiverActive", true },
            { "Interfaces/AutoConnectWifi", true },
            { "Interfaces/AutoConnectBluetooth", false },
            { "Darnow/BedSensorEnabled", true },
            { "Network/HostAnnouncerActive", false },
            { "selectedApp", 5 } } },
        { "MERIDON", " MERIDON app chosen ",
          { { "Interfaces/AutoConnectBluetooth", false },
            { "selectedApp", 6 },
            { "Network/HostAnnouncerActive", false } } },
    };
}

QString defaultSessionUrl(const QString& appCodeName)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QUrl::fromUserInput(documents + QStringLiteral("/Varnel") + appCodeName
                               + QStringLiteral("/Storage"))
        .toString();
}

// Every default in the order it is written. Cardio/deviceAddress and Network/MQTTrate close the
// list and are written by setDefaultSettings itself.
QVector<Entry> defaults(const QString& appCodeName)
{
    // Worked out once because sessions and lastSessionPath must start with the same URL.
    const QString session = defaultSessionUrl(appCodeName);
    // Two kinds of entry depend on the code name: the session URLs and Updater/RemoteBranch, which
    // becomes release_SOLKA for SOLKA. Where a key also stands in the edition table, the value
    // here counts only for editions that do not force it. ShowAllDeviceTypes holds the text
    // "false", not a bool; QVariant::toBool still turns that text into false.
    return {
        { "Exporter/exportEmptyLines", true },
        { "Exporter/exportSingleCSVFile", true },
        { "Exporter/exportSeparateCSVFiles", false },
        { "Exporter/exportSeparationChar", QStringLiteral("\t") },
        { "Exporter/exportFixedWidth", false },
        { "Exporter/exportSampleNr", true },
        { "Exporter/offsetSampleNr", false },
        { "Exporter/exportSampleTime", false },
        { "Exporter/compensateSampleNumbers", false },
        { "Exporter/exportSecond", true },
        { "Exporter/exportDate", true },
        { "Exporter/exportStringValues", true },
        { "Exporter/sampleLookupTolerance", 10 },

        { "SOLKA/export64HzRawData", false },
        { "SOLKA/export2sRawData", true },
        { "SOLKA/export60sData", true },
        { "SOLKA/exportDailyReport", true },
        { "SOLKA/exportStats", false },
        { "SOLKA/export2sClass", false },
        { "SOLKA/AutomaticMode", true },
        { "SOLKA/PreferTargetValues", true },
        { "SOLKA/BtleWaitInBurst", 60 },
        { "SOLKA/BtleBurstTries", 2 },
        { "SOLKA/BtleWaitBetweenBursts", 120 },
        { "SOLKA/BtleTimeoutAfter", 20 },

        { "Network/HostAnnouncerActive", false },
        { "Network/WifiReceiverActive", false },
        { "Interfaces/AutoConnectWifi", false },
        { "Interfaces/AutoConnectBluetooth", false },
        { "Interfaces/AutoConnectUsb", true },

        { "Updater/RemoteBranch", QStringLiteral("release_") + appCodeName },
        { "Updater/FirmwareUrl", QStringLiteral("http://update.varnel.example/firmware/") },
        { "Updater/HostSoftwareUrl", QStringLiteral("https://update.varnel.example/hostsoftware/") },
        { "Updater/AutoUpdateToLatestVersion", false },
        { "Updater/UpdaterActive", false },

        { "ExpertMode", false },
        { "dateFormat", QStringLiteral("dd.MM.yy") },
        { "timeFormat", QStringLiteral("hh:mm:ss") },
        { "Logging/LoggingFilter", QStringLiteral("*.debug=false\n*.info=false") },
        { "Logging/WriteCommLog", true },
        { "Logging/WriteInCommLog", true },
        { "Logging/WriteOutCommLog", true },
        { "Logging/LogRamUsage", false },
        { "Logging/WriteApplicationLog", false },
        { "Logging/WriteLogToStdOut", false },

        { "Network/WifiBridgeTcpPortData", 23456 },
        { "Network/WifiBridgeTcpPortHeartBeat", 23457 },
        { "Network/WifiBridgeUdpPort", 45678 },
        { "Network/WifiHeartBeatInterval", 2000 },
        { "Interfaces/DeviceStateRefreshInterval", 10000 },
        { "Network/HostAnnouncerInterval", 10000 },

        { "Gui/GuiScalingFactor", 1.0 },
        { "Gui/GuiShowSplashScreen", true },
        { "Gui/GuiShowWelcomeScreen", true },
        { "Gui/GuiLanguage", QStringLiteral("en") },
        { "Gui/GuiVirtualKeyboard", false },

        { "Network/BeaconScannerUdpPort", 23458 },
        { "Proximity/BeaconReceiverEnabled", true },
        { "Proximity/thresholdNextProximity", -70 },
        { "Proximity/thresholdRoomLevelProximity", -80 },
        { "Proximity/mSecsToAverage", 2000 },
        { "Proximity/ThisAnchorMAC", QStringLiteral("B8:27:EB:7F:E7:3B") },

        { "selectedSession", 0 },
        { "sessions", session },
        { "lastSessionPath", session },

        { "Network/lastDecaMode", 0 },
        { "Network/lastDecaRoundTimeIndex", 0 },
        { "Network/lastPayloadSelect", 0 },
        { "Network/lastDecaPlace", 0 },
        { "Network/WiFiConfigs", QString(), true },

        { "Darnow/BedSensorDevice", QStringLiteral("/dev/ttyS0") },
        { "Darnow/SensorInitPollTimeOut", 1000 },
        { "Darnow/RestBaseAdress", QStringLiteral("https://care.varnel.example/wsDev/") },
        { "Darnow/DepartmentID", QString() },
        { "Darnow/DepartmentName", QString() },
        { "Darnow/RoomId", 0 },
        { "Darnow/RoomNumber", QStringLiteral("TestRoom01") },
        { "Darnow/BedId", QStringLiteral("0") },
        { "Darnow/DeviceId", QStringLiteral("-") },
        { "Darnow/DeviceName", QStringLiteral("-") },
        { "Darnow/DevicePassword", QStringLiteral("-") },
        { "Darnow/nurseFilter", QStringLiteral("nurse") },
        { "Darnow/AutoSaveTimeoutMs", 600000 },
        { "Darnow/DisplayTimeoutSeconds", 10 },
        { "Darnow/LastVisitedNurseId", 0 },
        { "Darnow/BedIdleDetectionTimeout", 5000 },
        { "Darnow/LogNurses", true },
        { "Darnow/AbsenceUntil", 0 },
        { "Darnow/BedExitAlarmEnabled", 0 },
        { "Darnow/BedEdgeAlarmEnabled", 0 },
        { "Darnow/MobilityAlarmTimeout", 0 },
        { "Darnow/MobilityAlarmTestmode", false },
        { "Darnow/AlarmOutPulseLength", 1000 },
        { "Darnow/RestPingInterval", 30000 },
        { "Darnow/BedOccupiedForceThreshold", 3500 },
        { "Darnow/CalibMaxAttempts", 3 },
        { "Darnow/CalibRefreshSecs", 300 },

        { "Talo/lastAthleteID", QString() },
        { "ShowAllDeviceTypes", QStringLiteral("false") },

        { "CloudSync/AddressFTP", QStringLiteral("cloud.varnel.example") },
        { "CloudSync/AddressFTPport", 21 },
        { "CloudSync/User", QString() },
        { "CloudSync/Password", QString(), true },
        { "CloudSync/FtpPollInterval", 60000 },
        { "CloudSync/Enabled", true },
        { "CloudSync/UseHTTPS", true },

        { "Darnow/Portname", QStringLiteral("/dev/ttyUSB0") },
        { "SignalProcessing/LiveProcessIntervalMs", 500 },
        { "SignalProcessing/LiveProcessEnabled", true },
        { "BRANDEL/UploadTags", true },
        { "BRANDEL/UploadAnchors", false },
        { "Screen/NightTimeBegins", 22 },
        { "Screen/NightTimeEnds", 7 },
        { "Screen/BRIGHT_DAYTIME", 255 },
        { "Screen/DARK_DAYTIME", 200 },
        { "Screen/BRIGHT_NIGHTTIME", 255 },
        { "Screen/DARK_NIGHTTIME", 200 },
        { "LocalSensors/HrMac", QStringLiteral("00:00:00:00:00:00") },
        { "LocalSensors/HrEnabled", true },
        { "LocalSensors/ConnectionCheckInterval", 5000 },
    };
}

} // namespace

// Goes through the same URL as the sessions default and strips the scheme again, so a change to
// the folder layout in defaultSessionUrl reaches both.
QString SettingsDefaults::defaultStorageRoot(const QString& appCodeName)
{
    return QUrl(defaultSessionUrl(appCodeName)).toLocalFile();
}

// Searches the table from the top and stops at the first match. An empty or unknown name runs
// through the whole loop, writes nothing and gives false.
bool SettingsDefaults::applyEditionSettings(Helper& helper, const QString& edition)
{
    // The build spells every edition in upper case; only the test edition's literal differs.
    const QString literal = edition == QLatin1String("QATREL") ? QStringLiteral("Qatrel") : edition;
    for (const Edition& e : editions()) {
        if (literal != QLatin1String(e.literal))
            continue;
        if (e.logLine)
            qDebug().noquote() << e.logLine;
        // Uses setSetting, not setDefaultSetting, so that a value already stored gives way to the
        // edition's.
        for (const Entry& entry : e.keys)
            helper.setSetting(QLatin1String(entry.key), entry.value);
        // The literals all differ, so no later row could match.
        return true;
    }
    return false;
}

// Runs after applyEditionSettings: a default written first would still be overwritten by the
// edition, but the code name passed in here depends on the edition already chosen.
void SettingsDefaults::setDefaultSettings(Helper& helper, const QString& appCodeName)
{
    for (const Entry& entry : defaults(appCodeName))
        helper.setDefaultSetting(QLatin1String(entry.key), entry.value, entry.enciphered);
    // Written with setSetting, unlike the entries around it, so each call replaces whatever
    // address is stored.
    helper.setSetting(QStringLiteral("Cardio/deviceAddress"), QStringLiteral("00:80:25:4b:4b:cf"));
    helper.setDefaultSetting(QStringLiteral("Network/MQTTrate"), 100);
}
