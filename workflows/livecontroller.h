#pragma once
// Streams the sensors' samples live into a measurement on the host: installs a header and a stream
// parser per sensor, switches the live feature of the sensor's link on, keeps the stream alive, saves
// the measurement periodically on the thread pool and takes all of it down on stop.
#include "appcontroller.h"
#include "measurement.h"
#include "messages/parsedatastream.h"
#include "messages/parseheader.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

class ProcessorController;

// Named as the screens call them (keep): startLiveStream, stopLiveStream.
class LiveController : public AppController
{
    Q_OBJECT
public:
    static constexpr int KeepAliveInterval = 10000;
    static constexpr int SaveInterval = 5000;

    explicit LiveController(MessageScheduler* scheduler = nullptr,
                            MeasurementController* measurementController = nullptr,
                            ProcessorController* processorController = nullptr, QObject* parent = nullptr);
    // Waits for a periodic save still running and saves what a stream still running brought since.
    ~LiveController() override;

    ProcessorController* getProcessorController() const { return m_processorController; }
    Measurement* getCurrentMeasurement() const { return m_currentMeasurement; }
    bool isStreaming() const { return m_streaming; }
    // Shorter keep-alive and save periods, for tests and measurements of the saves.
    void setIntervals(int keepAliveMs, int saveMs);
    const QTimer& keepAliveTimer() const { return m_keepAliveTimer; }
    const QTimer& saveTimer() const { return m_saveTimer; }
    // The sensor's parsers while it streams; null once stopped (or once the header parser is done).
    LiveStreamParseHeader* getHeaderParser(quint64 serial) const { return m_headerParsers.value(serial); }
    ParseLiveStream* getStreamParser(quint64 serial) const { return m_streamParsers.value(serial); }
    // Periodic saves started and those skipped because the previous one still ran.
    int getSavesStarted() const { return m_savesStarted; }
    int getSavesSkipped() const { return m_savesSkipped; }
    void waitForSave();

Q_SIGNALS:
    void newScalarLiveValue(ushort id, double value);
    void newVectorLiveValue(ushort id, QList<double> values);
    void newQuaternion(uint id, QList<double> values);

public Q_SLOTS:
    void startLiveStream(Measurement* measurement, QString device);
    void startLiveStream(Measurement* measurement);
    void stopLiveStream(QString device);
    void stopLiveStream();
    void streamStopped(qulonglong devSerial);
    void sendStreamKeepAlive();
    void saveStreamDataToMeasurement();
    void addLiveTrack(qulonglong deviceSerial, qulonglong measurementID, ushort trackID, uchar dataWidth,
                      ushort downSampling, uchar configIndex);
    void chooseWifiLivestreamSource(qulonglong dev, uchar connectedInterfaces);

private:
    QList<quint64> devicesOfCurrentMeasurement() const;
    void setUpDevice(quint64 serial);
    void connectParsers(LiveStreamParseHeader* header, ParseLiveStream* stream, quint64 liveId);
    // False when the sensor streams into this measurement already; parsers of another one are retired.
    bool takeOverParsers(quint64 serial, quint64 liveId);
    void retireParsers(quint64 serial);
    void stopDevice(quint64 serial);
    // A sensor of the stream that comes back online streams again: its parsers went with its link.
    void deviceBackOnline(qulonglong serial);

    ProcessorController* m_processorController = nullptr;
    QPointer<Measurement> m_currentMeasurement;
    bool m_streaming = false;
    QTimer m_keepAliveTimer;
    QTimer m_saveTimer;
    // The header parser is disposed of by the lists once it found the header.
    QHash<quint64, QPointer<LiveStreamParseHeader>> m_headerParsers;
    QHash<quint64, QPointer<ParseLiveStream>> m_streamParsers;
    // The sensors set up for the running stream and not stopped since.
    QSet<quint64> m_streamingSerials;
    QFuture<void> m_save;
    int m_savesStarted = 0;
    int m_savesSkipped = 0;
};
