#pragma once
// What a measurement needs from the application above storage: its diagnostic life counter. The
// application hands it in at start-up; without it, measurements are not counted.
#include <QString>

#include <functional>

namespace MeasurementHooks {

// Called with true when a measurement is constructed and false when it is destroyed.
using LifeCounter = std::function<void(bool created)>;

void setLifeCounter(LifeCounter counter);
void countLife(bool created);

} // namespace MeasurementHooks
