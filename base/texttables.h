#pragma once
// Texts for device codes (states, features, activity, heart-rate zones, sensor modes) and the
// elapsed-time text, for screens and logs. Codes are taken as plain numbers.
#include <QString>

class TextTables
{
public:
    static QString deviceStateToString(int state);
    static QString featureEnumToString(uint feature);
    static QString activityClassName(int value);
    static QString hrZoneString(uchar heartZone);
    static QString activityStateToString(uint state);
    static QString mpuModeToString(uint mode);
    // Name of an event id of the sensor's event log.
    static QString eventIdToString(uint eventId);
    // "hh:mm:ss:zzz"; hours are not cut at 24.
    static QString msToTimeString(uint ms);
};
