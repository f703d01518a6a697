#pragma once
// Writes the settings that the build's edition forces and every missing default at start-up.
#include <QString>

class Helper;

class SettingsDefaults
{
public:
    // Writes the forced keys of the edition named by `edition`, unconditionally, so a user's change
    // to one of them does not survive a restart. The names are compared case-sensitively with
    // "ORVIK", "TALO", "BRANDEL", "Qatrel", "SOLKA", "DARNOW" and "MERIDON"; the build names the
    // test edition "QATREL" (VARNEL_EDITION_NAME), which is taken as "Qatrel". Any other name
    // writes nothing. Returns whether an edition matched.
    static bool applyEditionSettings(Helper& helper, const QString& edition);

    // Writes every default key that is absent (compared case-sensitively), in a fixed order;
    // "Cardio/deviceAddress" is written in any case. `appCodeName` is the code name of the
    // selected edition (after applyEditionSettings), which names the update branch and the
    // default storage folder.
    static void setDefaultSettings(Helper& helper, const QString& appCodeName);

    // The default storage root of the edition (below the documents folder), as a local path.
    static QString defaultStorageRoot(const QString& appCodeName);
};
