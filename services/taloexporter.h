#pragma once
// Exports the runs of a TALO kit: the left and right sensors of one kit per run.
#include "csvexporter.h"

class TaloExporter : public CsvExporter
{
    Q_OBJECT
public:
    TaloExporter(Measurement* measurement, QObject* parent);

    // Number of the kit's sensors put in the export list; 0 for a kit that is no TALO kit.
    int prepareExportedDevices(MeasurementKit* kit) override;
};
