#include "darnowexporter.h"

DarnowExporter::DarnowExporter(Measurement* measurement, QObject* parent)
    : Exporter(measurement, parent)
{
}
