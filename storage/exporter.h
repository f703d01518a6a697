#pragma once
// Writes a measurement's samples out, one run per device (or kit) on the work pool, and
// reports each finished run. This base keeps the run settings and the list of left-out tracks;
// the CSV writers and the edition exporters derive from it and are handed in at start-up.
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>

#include <functional>

class Measurement;
class MeasurementKit;
class TrackList;

class Exporter : public QObject
{
    Q_OBJECT
public:
    Exporter(Measurement* measurement, QObject* parent);
    ~Exporter() override;

    // Fills the list of left-out tracks with every track id of the device's track list.
    void collectDeviceTracks(quint64 deviceSerial);
    // Takes the first occurrence of the id out of the left-out list.
    void includeTrack(quint32 trackId);
    // The same, only when the list holds that track with at least one sample.
    void includeTrackIfData(TrackList* trackList, quint16 trackId);
    QList<quint32> getExcludedTracks() const { return m_excludedTracks; }
    // 1 selects the first row writer, any other value the second.
    void setRowMode(int mode) { m_rowMode = mode; }
    int getRowMode() const { return m_rowMode; }
    // -1: each track's own tolerance.
    void setSampleLookupTolerance(qint64 tolerance) { m_sampleLookupTolerance = tolerance; }
    qint64 getSampleLookupTolerance() const { return m_sampleLookupTolerance; }
    Measurement* getMeasurement() const { return m_measurement; }

    // Runs exportMeasurement(target) on the work pool; true at once. The exporter deletes
    // itself once the run has returned.
    bool startExport(quint64 target);
    // Drops the run if it has not started yet, else waits until it has returned. The owner calls it
    // before tearing down what the run reads (the measurement, a derived exporter's own members).
    void finishRun();
    // Exports one device (or kit) and emits exportDone once at the end, also after a failure.
    virtual bool exportMeasurement(quint64 target);

    // Edition hooks; the base has nothing to do for them.
    virtual void setKit(MeasurementKit* kit);
    virtual void setStartTime(const QDateTime& time);
    // Number of runs the kit adds to the expected count.
    virtual int prepareExportedDevices(MeasurementKit* kit);
    virtual void writeStatisticsCsv();
    virtual void exportDailyStatisticsAll();

    // Makes the exporter of a measurement type (null: the base is used).
    using Factory = std::function<Exporter*(int measurementType, Measurement* measurement, QObject* parent)>;
    static void setFactory(Factory factory);
    // The handed-in factory's exporter for the type, else a base Exporter.
    static Exporter* create(int measurementType, Measurement* measurement, QObject* parent);

Q_SIGNALS:
    void exportDone(Measurement* measurement, qulonglong target);
    // A file of the run written in full, or what the run could not write and why; from the run's
    // thread, before its exportDone.
    void fileWritten(QString path);
    void exportFailed(QString reason);
    // What the user must know of a file written as asked (it holds less than they may expect).
    void exportNoted(QString note);

protected:
    // The device's (or kit's) track list as stored; null when it has none. An export never makes one.
    TrackList* exportedTrackList(quint64 serial) const;

    Measurement* m_measurement = nullptr;
    QList<quint32> m_excludedTracks;
    int m_rowMode = 1;
    qint64 m_sampleLookupTolerance = -1;
    QFuture<void> m_run;
};
