#pragma once
// What a measurement needs from the application above storage: its diagnostic life counter and the
// date-time format of export file names. The application hands both in at start-up; without them,
// measurements are not counted and a fixed format is used.
#include <QString>

#include <functional>

namespace MeasurementHooks {

// Called with true when a measurement is constructed and false when it is destroyed.
using LifeCounter = std::function<void(bool created)>;
using FormatFunction = std::function<QString()>;

void setLifeCounter(LifeCounter counter);
void countLife(bool created);

void setDateTimeFileNameFormat(FormatFunction format);
// The format of date-times in file names ("yyyy-MM-dd_hh-mm-ss" while none is handed in).
QString dateTimeFileNameFormat();

} // namespace MeasurementHooks
