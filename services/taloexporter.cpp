#include "taloexporter.h"

#include "logcategories.h"
#include "talokit.h"

TaloExporter::TaloExporter(Measurement* measurement, QObject* parent)
    : CsvExporter(measurement, parent)
{
}

int TaloExporter::prepareExportedDevices(MeasurementKit* kit)
{
    if (!qobject_cast<TaloKit*>(kit)) {
        qCWarning(vnData) << "TaloExporter: No valid TaloKit to export, aborting...";
        return 0;
    }
    return 0;
}
