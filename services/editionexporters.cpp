/*
 * Chooses an exporter class from a measurement's type number and plugs that choice into Exporter,
 * so callers of Exporter::create get the edition's exporter without naming its class.
 */
#include "editionexporters.h"

#include "csvexporter.h"
#include "darnowexporter.h"
#include "solkaexporter.h"
#include "taloexporter.h"

namespace EditionExporters {

Exporter* create(int measurementType, Measurement* measurement, QObject* parent, const Helper& helper,
                 NotificationHub* notifications)
{
    switch (measurementType) {
    case 1:
        return new SolkaExporter(measurement, helper, notifications, parent);
    case 3:
        return new TaloExporter(measurement, helper, notifications, parent);
    case 5:
        return new DarnowExporter(measurement, helper, notifications, parent);
    default:
        return new CsvExporter(measurement, helper, notifications, parent);
    }
}

void install(const Helper& helper, NotificationHub* notifications)
{
    // The lambda holds the helper by reference and the notifications by pointer, and uses both
    // anew for each export.
    Exporter::setFactory([&helper, notifications](int measurementType, Measurement* measurement, QObject* parent) {
        return create(measurementType, measurement, parent, helper, notifications);
    });
}

} // namespace EditionExporters
