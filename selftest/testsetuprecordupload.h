#pragma once
// Case 5: the main road on the online sensors: set up with known tracks, record for a set time,
// stop, download, and count the samples of every track against the rate and down-sampling.
#include "testcase.h"

#include <QSet>

class Measurement;

class TestSetupRecordUpload : public TestCase
{
    Q_OBJECT
public:
    // Longest recording (and tolerance) a settings file can ask for, in seconds.
    static constexpr int MaxSeconds = 86400;

    explicit TestSetupRecordUpload(TestController* controller);
    bool checkPreconditions() override;
    void run() override;
    int typeId() const override { return TcSetupRecordUpload; }
    // The recording itself, then the usual bound for setting up and downloading.
    qint64 timeLimitMs() const override { return qint64(m_recordTime) * 1000 + DefaultTimeLimitMs; }

    int recordTime() const { return m_recordTime; }
    int secondsTolerance() const { return m_secondsTolerance; }
    int samplingFrequency() const { return m_samplingFrequency; }
    int downSampleMagneto() const { return m_downSampleMagneto; }
    int downSamplePressure() const { return m_downSamplePressure; }
    quint64 measurementId() const { return m_measurementId; }

public Q_SLOTS:
    void checkResult(qulonglong DeviceSerial);
    void Part2();
    void Part3();
    void rememberLastMeasurement(qulonglong measurementId);
    void Part4(qulonglong devSer);
    void Part5(qulonglong DeviceSerial, qulonglong MeasurementId);
    void StartTimeMeasurement(qulonglong deviceSerial);

private:
    void readSettings();
    // Writes a line per track of the sensor and counts it complete or incomplete; false (with its
    // line) when the measurement is gone.
    bool checkTracks(quint64 serial, quint64 measurementId);
    // The down-sampling factor that applies to a track (at least 1).
    int downSamplingOf(quint16 trackId) const;
    // A sensor went offline while the case records or downloads: the case cannot finish.
    void sensorDisconnected(qulonglong deviceSerial);
    // A download into the case's measurement aborted: it never reports done.
    void uploadAborted(qulonglong deviceSerial, qulonglong measurementId);
    // The sensor counts as downloaded: with no download reported done by then, it had no recording
    // of the measurement (one stopped before it started), and nothing will ever report.
    void sensorUploaded(qulonglong deviceSerial);
    Measurement* lookUp(quint64 measurementId) const;

    quint64 m_measurementId = 0;
    int m_completeTracks = 0;
    int m_incompleteTracks = 0;
    int m_recordTime = 120;
    int m_secondsTolerance = 6;
    int m_samplingFrequency = 1000;
    int m_downSampleMagneto = 5;
    int m_downSamplePressure = 100;
    // The sensors asked for their recording: every upload among them must end before the
    // measurement can go.
    QSet<quint64> m_uploading;
};
