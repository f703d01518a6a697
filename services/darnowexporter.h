#pragma once
// Exports the recordings of the DARNOW edition's bed sensor.
#include "exporter.h"

class DarnowExporter : public Exporter
{
    Q_OBJECT
public:
    DarnowExporter(Measurement* measurement, QObject* parent);
};
