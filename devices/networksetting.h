#pragma once
// Reads a numeric network setting; the fallback stands in for a value that is missing, not a
// number or outside its range (which is logged).
#include "helper.h"
#include "logcategories.h"

namespace NetworkSetting {

// Longest period a timer setting may ask for: one day.
constexpr int MaxInterval = 24 * 3600 * 1000;

inline int value(const char* key, int fallback, int minimum, int maximum)
{
    const QVariant stored = Helper::instance().getSetting(QLatin1String(key));
    if (!stored.isValid())
        return fallback;
    bool ok = false;
    const int number = stored.toInt(&ok);
    if (!ok || number < minimum || number > maximum) {
        qCWarning(vnNetwork) << " Setting " << key << " is not a valid value: " << stored;
        return fallback;
    }
    return number;
}

}
