#pragma once
// Exports the recordings of the DARNOW edition's bed sensor.
#include "csvexporter.h"

class DarnowExporter : public CsvExporter
{
    Q_OBJECT
public:
    DarnowExporter(Measurement* measurement, QObject* parent);
};
