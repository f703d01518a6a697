#include "darnowexporter.h"

DarnowExporter::DarnowExporter(Measurement* measurement, QObject* parent)
    : CsvExporter(measurement, parent)
{
}
