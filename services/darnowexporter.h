#pragma once
// Exports a DARNOW bed sensor's force and movement tracks under a short header of its own.
#include "csvexporter.h"

class DarnowExporter : public CsvExporter
{
    Q_OBJECT
public:
    DarnowExporter(Measurement* measurement, const Helper& helper, NotificationHub* notifications, QObject* parent);
    ~DarnowExporter() override;

    // Writes the device's "Force Mean", "Relevant Movements" and "Irrelevant Movements" tracks
    // that hold samples; exportDone once at the end.
    bool exportMeasurement(quint64 deviceSerial) override;

protected:
    void writeExportHeader(quint64 deviceSerial, const QString& title) override;
};
