#include "editionexporters.h"

#include "csvexporter.h"
#include "darnowexporter.h"
#include "solkaexporter.h"
#include "taloexporter.h"

namespace EditionExporters {

Exporter* create(int measurementType, Measurement* measurement, QObject* parent)
{
    switch (measurementType) {
    case 1:
        return new SolkaExporter(measurement, parent);
    case 3:
        return new TaloExporter(measurement, parent);
    case 5:
        return new DarnowExporter(measurement, parent);
    default:
        return new CsvExporter(measurement, parent);
    }
}

void install()
{
    Exporter::setFactory(&create);
}

} // namespace EditionExporters
