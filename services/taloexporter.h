#pragma once
// Exports one run of a TALO kit into a folder of its own: a file per foot sensor with raw data and
// one with the kit's derived tracks, sample numbers and times counted from the run, and the run's
// tags written as splits.
#include "csvexporter.h"

class TaloKit;

class TaloExporter : public CsvExporter
{
    Q_OBJECT
public:
    TaloExporter(Measurement* measurement, const Helper& helper, NotificationHub* notifications, QObject* parent);
    ~TaloExporter() override;

    // Takes the kit and the run's values; the number of files the export will write, that is the
    // number of exportDone signals to expect (0 for a kit that is no TALO kit).
    int prepareExportedDevices(MeasurementKit* kit) override;
    // Writes the file of each sensor with raw data and the kit's file; kitId must be the prepared kit's.
    bool exportMeasurement(quint64 kitId) override;

protected:
    QString exportFileName(quint64 deviceSerial, quint16 trackId) override;
    QString exportFolderName() override;
    void writeExportHeader(quint64 deviceSerial, const QString& title) override;
    void writeMapValue(quint16 trackId, const QVariantMap& value) override;
    // Counted from the run's first tag; negative before it.
    qint64 adjustSampleNumber(quint32 sampleNumber) override;
    // Time elapsed since the run's start, with a "-" before it.
    QString sampleTimeText(quint32 sampleNumber) override;

private:
    bool hasRawData(quint64 serial) const;
    QString runName() const;

    TaloKit* m_kit = nullptr;
    QList<quint64> m_exportedDevices;
    QDateTime m_runStart;
    // From the measurement's start to the run's.
    qint64 m_runOffsetMs = 0;
    QString m_runStartText;
    QString m_runNumber;
    QString m_runDescription;
    bool m_hasFirstTag = false;
    quint32 m_firstTag = 0;
};
