/*
 * Turns numeric device codes into text and milliseconds into a clock-like string. Every method is
 * static and keeps no changing state, and each handles codes outside its range instead of failing.
 * Device states, activity classes and heart-rate zones go through Qt's translation; the other
 * texts are fixed. Codes come in two forms: most are a plain index or number, while event ids are
 * single-bit values.
 */
#include "texttables.h"

#include <QCoreApplication>

#include <iterator>

QString TextTables::deviceStateToString(int state)
{
    // The position is the state code, so a text put in the middle would rename all states after
    // it. QT_TRANSLATE_NOOP only marks the text for the translation tools and leaves it as it is;
    // the lookup happens at each call and so follows a language change. Its context must match the
    // one passed to translate().
    static const char* const texts[] = {
        QT_TRANSLATE_NOOP("VarnelHelper", "Initializing"),
        QT_TRANSLATE_NOOP("VarnelHelper", "Hardware Error"),
        QT_TRANSLATE_NOOP("VarnelHelper", "Idle"),
        QT_TRANSLATE_NOOP("VarnelHelper", "Waiting To Record"),
        QT_TRANSLATE_NOOP("VarnelHelper", "Running"),
        QT_TRANSLATE_NOOP("VarnelHelper", "Paused"),
        QT_TRANSLATE_NOOP("VarnelHelper", "Low Battery"),
        QT_TRANSLATE_NOOP("VarnelHelper", "Not Connected"),
    };
    // The code is signed, so negative values have to be caught before it serves as an index.
    if (state < 0 || state >= int(std::size(texts)))
        return QCoreApplication::translate("VarnelHelper", "Unknown Device State");
    return QCoreApplication::translate("VarnelHelper", texts[state]);
}

// Takes the bit's number, not its mask: 6 gives FEATURE_RECORD, while 64 gives UNKNOWN_FEATURE.
QString TextTables::featureEnumToString(uint feature)
{
    static const char* const names[] = {
        "FEATURE_TIMED_IDENTIFY",     "FEATURE_IDLE_SHUTDOWN",      "FEATURE_SENSOR_TEST",
        "FEATURE_DEBUG_MESSAGES",     "FEATURE_LIVE_USB",           "FEATURE_LIVE_BT",
        "FEATURE_RECORD",             "FEATURE_ENTER_BT_OTA_MODE",  "FEATURE_FREQ_MEAS",
        "FEATURE_EVENT_LOGGER",       "FEATURE_LED_ALIVE_DEVCOLOR", "FEATURE_LED_RECORDING",
        "FEATURE_LED_SAMPLING",       "FEATURE_LED_ALIVE_BLINK",    "FEATURE_LED_BT_ACTIVITY",
        "FEATURE_LED_IDENTIFY",       "FEATURE_REC_ON_TIME",        "FEATURE_DISABLE_CHARGING",
        "FEATURE_BTLE_ADVERTISING",   "FEATURE_BT_ENABLED",         "FEATURE_RECORDING_PAUSABLE",
        "FEATURE_BTLE_HR_SLEEPABLE",  "FEATURE_COM_TEST",           "FEATURE_POWER_MANAGER",
        "FEATURE_SAMPLE",             "FEATURE_STREAM_TIMEOUT",     "FEATURE_DECA_ALWAYS_ACTIVE",
        "FEATURE_DECA_ROLE",          "FEATURE_DECA_TIMEMASTER",    "FEATURE_SYNC_ON_START",
        "FEATURE_CHARGE_ANIMATION",   "FEATURE_LOW_POWER_MODE",
    };
    static_assert(std::size(names) == 32, "one name per bit of the feature word");
    if (feature >= std::size(names))
        return QStringLiteral("UNKNOWN_FEATURE");
    return QLatin1String(names[feature]);
}

QString TextTables::activityClassName(int value)
{
    static const char* const texts[] = {
        QT_TRANSLATE_NOOP("QObject", "Inactivity"),
        QT_TRANSLATE_NOOP("QObject", "Low Activity"),
        QT_TRANSLATE_NOOP("QObject", "Walking"),
        QT_TRANSLATE_NOOP("QObject", "March With Backpack"),
        QT_TRANSLATE_NOOP("QObject", "Material Handling"),
        QT_TRANSLATE_NOOP("QObject", "Moderate Activity"),
        QT_TRANSLATE_NOOP("QObject", "Running"),
        QT_TRANSLATE_NOOP("QObject", "Sport"),
        QT_TRANSLATE_NOOP("QObject", "Intense Activity"),
    };
    // An unknown class gives an empty string, where the device state and heart-rate zone lookups
    // give a text.
    if (value < 0 || value >= int(std::size(texts)))
        return QString();
    return QCoreApplication::translate("QObject", texts[value]);
}

QString TextTables::hrZoneString(uchar heartZone)
{
    static const char* const texts[] = {
        QT_TRANSLATE_NOOP("VarnelHelper", "Resting"),  QT_TRANSLATE_NOOP("VarnelHelper", "Very Light"),
        QT_TRANSLATE_NOOP("VarnelHelper", "Light"),    QT_TRANSLATE_NOOP("VarnelHelper", "Moderate"),
        QT_TRANSLATE_NOOP("VarnelHelper", "Hard"),     QT_TRANSLATE_NOOP("VarnelHelper", "Maximum"),
    };
    // The code is unsigned, so the upper bound is enough: 5 is Maximum, 6 is Unknown.
    if (heartZone >= std::size(texts))
        return QCoreApplication::translate("VarnelHelper", "Unknown");
    return QCoreApplication::translate("VarnelHelper", texts[heartZone]);
}

QString TextTables::activityStateToString(uint state)
{
    switch (state) {
    case 0: return QStringLiteral("Sleeping");
    case 1: return QStringLiteral("Active");
    case 2: return QStringLiteral("AboutToSleep");
    case 3: return QStringLiteral("DeepSleep");
    default: return QStringLiteral("Unknown Activity State");
    }
}

QString TextTables::mpuModeToString(uint mode)
{
    switch (mode) {
    case 0: return QStringLiteral("Motion IRQ");
    case 1: return QStringLiteral("Sampling");
    // Keeps the number in the text, so 7 reads "Unknown MPU mode: 7".
    default: return QStringLiteral("Unknown MPU mode: ") + QString::number(mode);
    }
}

QString TextTables::eventIdToString(uint eventId)
{
    // Each id is one bit, and only an exact value matches: 2 and 4 have names, but 6, both bits
    // together, is an unknown event.
    switch (eventId) {
    case 1: return QStringLiteral("Device Booted");
    case 2: return QStringLiteral("Hardware test finished");
    case 4: return QStringLiteral("Recording changed");
    case 8: return QStringLiteral("PowerState changed");
    case 16: return QStringLiteral("BTLE State");
    case 32: return QStringLiteral("Battery Voltage");
    case 64: return QStringLiteral("MPU mode changed");
    case 128: return QStringLiteral("GPIO Interrupt");
    case 256: return QStringLiteral("SPI Event");
    default: return QStringLiteral("Unknown Event");
    }
}

QString TextTables::msToTimeString(uint ms)
{
    // Each unit is what the next larger one leaves over. 3723004 ms is 1 h with 123004 ms left,
    // then 2 min, 3 s and 4 ms: "01:02:03:004". The widths are minimums, so the largest uint shows
    // 1193 hours in full.
    const uint hours = ms / 3600000u;
    const uint minutes = (ms % 3600000u) / 60000u;
    const uint seconds = (ms % 60000u) / 1000u;
    const uint millis = ms % 1000u;
    const QChar zero(QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3:%4")
        .arg(hours, 2, 10, zero)
        .arg(minutes, 2, 10, zero)
        .arg(seconds, 2, 10, zero)
        .arg(millis, 3, 10, zero);
}
