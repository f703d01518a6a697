#pragma once
// Case 10: the SOLKA recording cycle, repeated: a measurement with every kit whose sensors are all
// online, a timed recording set up on their hip and backpack sensors, every sensor idle again
// afterwards, the download, and the three raw acceleration tracks of each sensor checked.
#include "measurement.h"
#include "testcase.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QTimer>

class TestSOLKA : public TestCase
{
    Q_OBJECT
public:
    // The shortest time the uploads of an iteration may take before the case gives up on them.
    static constexpr int MinUploadTimeLimitMs = 120000;
    // The edition whose measurements the case records.
    static constexpr int SolkaEdition = 1;

    explicit TestSOLKA(TestController* controller);
    bool checkPreconditions() override;
    int typeId() const override { return TcSOLKA; }
    // Every iteration waits, records and downloads within its own limit.
    qint64 timeLimitMs() const override;

    // Test seam: the uploads' time limit, instead of max(120 s, 4 × the record time).
    void setUploadTimeLimit(int ms) { m_uploadTimeLimitMs = ms; }
    int uploadTimeLimit() const;
    bool isUploadWatchdogActive() const { return m_uploadWatchdog.isActive(); }
    quint16 recordTime() const { return m_recordTime; }
    quint32 iterations() const { return m_iterations; }
    bool stopWhileRecording() const { return m_stopWhileRecording; }
    Measurement* measurement() const { return m_measurement; }

public Q_SLOTS:
    void run() override;
    void disconnectFail(qulonglong DeviceSerial);
    void Part1();
    void Part2();
    void rememberLastMeasurement(qulonglong measurementId);
    void StopRecording();
    void checkResult(qulonglong DeviceSerial, qulonglong MeasurementId);
    void uploadDidNotHappen();
    void uploadAborted(qulonglong DeviceSerial, qulonglong MeasurementId);
    void checkAllDevicesAreIdle();

private:
    void readSettings();
    // Checks that the sensor's track list in the current measurement holds the track with at least
    // the minimum number of samples; writes its line.
    bool checkTrack(quint64 serial, quint16 trackId, uint minimum);
    void nextIteration();
    void requestDeviceStates();
    // A list of pieces between two rules of 30 "=".
    void writeBlock(const QStringList& line);

    quint64 m_lastMeasurementId = 0;
    QElapsedTimer m_uploadClock;
    QTimer m_uploadWatchdog;
    int m_uploadTimeLimitMs = 0;
    quint16 m_trackCount = 0;
    quint16 m_recordTime = 30;
    quint16 m_startDelay = 10;
    quint16 m_uploadDelay = 10;
    quint16 m_stateQueryDelay = 10;
    quint16 m_idleCheckDelay = 10;
    quint16 m_secondsTolerance = 6;
    quint16 m_samplingFrequency = 1000;
    bool m_wipeDevices = false;
    bool m_uploadEnabled = true;
    bool m_stopWhileRecording = false;
    quint32 m_iterations = 300;
    QSet<quint64> m_uploadsExpected;
    QSet<quint64> m_devicesToBeIdle;
    QPointer<Measurement> m_measurement;
};
