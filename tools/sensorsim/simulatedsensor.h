#pragma once
// The sensor's side of the command protocol: cuts the host's frames, answers each command with the
// sensor's values, serves its flash page by page and refuses what a sensor refuses. Transport-free:
// bytes come in through receive() and go out through send().
#include "simbytepeer.h"
#include "simflash.h"
#include "simrecording.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVector>
#include <array>
#include <atomic>

class SimulatedSensor : public SimBytePeer
{
    Q_OBJECT
public:
    static constexpr quint64 DefaultSerial = 0x00A1B2C3D4E5F607ULL;
    // Largest run of pages one "<GetFlashPages>" request may ask for.
    static constexpr int MaxPagesPerRequest = 40;
    // Received bytes kept while waiting for the rest of a frame.
    static constexpr int ReceiveLimit = 64 * 1024;

    enum State : quint8 { StateIdle = 2, StateWaitRecord = 3, StateRecording = 4 };
    // The feature number that switches recording on and off.
    static constexpr int RecordFeature = 6;
    // With this feature on, the record start and end commands only set the window in which the
    // sensor records by itself (seconds since 1970 UTC, against the host clock).
    static constexpr int RecordOnTimeFeature = 16;
    // How often a sensor with a window looks at the clock.
    static constexpr int WindowPollMs = 100;
    // The features that stream live over USB and over Bluetooth.
    static constexpr int LiveUsbFeature = 4;
    static constexpr int LiveBtFeature = 5;
    // With this feature on, every page served holds the test pattern: byte i is i modulo 256.
    static constexpr int ComTestFeature = 22;
    // The LED colour the host gives the right-foot sensor of a runner's kit; a sensor recording
    // ground contacts with any other colour steps as the left foot.
    static constexpr quint32 RightFootColour = 0xFF00FF;
    // Served page ranges kept for inspection (the newest).
    static constexpr int ServedRangesKept = 4096;

    struct Track
    {
        quint16 id = 0;
        quint16 downSampling = 1;
        // An invisible track is announced in the recording's header but never sent.
        quint8 visible = 1;
        quint8 configId = 0;
        // Byte width of each component in the records of a recording made by the record feature.
        QVector<quint8> componentWidths { 2 };
    };

    // A heart-rate belt that the sensor finds in its Bluetooth LE scans.
    struct HeartBelt
    {
        QByteArray address; // 12 upper-case hexadecimal digits
        QByteArray connectionType = "t2";
        int rssi = -60;
        QByteArray name;
    };

    // What the sensor reports and what the host has set.
    struct Values
    {
        quint64 serial = DefaultSerial;
        // 16 characters: version YYMMDDhhmmss, then the device-type letter at index 12.
        QByteArray firmware = "200101120000K1MB";
        quint16 batteryMilliVolt = 3950;
        bool charging = false;
        quint8 chargingCurrent = 0;
        quint8 state = StateIdle;
        quint64 features = 0;
        quint64 decaEui = 0;
        quint64 decaNid = 0;
        quint64 btAddress = 0x0012345678ABULL;
        quint8 connectedInterfaces = 1;
        quint64 measurementId = 0;
        quint16 baseFrequency = 100;
        quint32 time = 0;
        quint32 recordStart = 0;
        quint32 recordStop = 0;
        quint32 inactivity = 0;
        quint32 motionIrq = 0;
        quint8 idleOffTime = 0;
        std::array<quint8, 4> hrTimes {};
        quint64 btleAddress = 0;
        quint32 colour = 0;
        quint16 powerManager = 0;
        quint16 lastRebootMode = 0;
        int reboots = 0;
        int powerOffs = 0;
        int streamPings = 0;
        int btleScans = 0;
        bool settingsStored = false;
        QVector<Track> tracks;
        // Listed in the "<PushBtleScan>" frame that follows each "<StartBtleScan>" (none without belts).
        QVector<HeartBelt> belts;
        // Last page of the last recording (the answer of "<GetLastAddr>").
        int lastPage = SimFlash::FirstDataPage;
    };

    // Fault switches; 0 switches a fault off.
    struct Faults
    {
        int dropEveryNthAnswer = 0;
        int disconnectAfterPages = 0;
        int corruptEveryNthCrc = 0;
        // Every command with this tag (such as "<GetState>") is refused with the code.
        QByteArray refusedTag;
        qint8 refusalCode = 0;
        // Every command with this tag is handled without an answer.
        QByteArray unansweredTag;
        // Pages of a "<GetFlashPages>" window go out this many milliseconds apart; commands that
        // arrive meanwhile are handled once the window is out, as the sensor's single loop does.
        int pageIntervalMs = 0;
        // The n-th page answer (counted from 1 over all page answers) goes out 100 bytes short.
        int shortPageAnswer = 0;
        // Pages of a "<GetFlashPages>" window: the first record of a page goes out with bytes that
        // no longer match its CRC the first time the page is sent (a fault on the link, healed when
        // asked again), and every time for the page of this number (a fault in the flash; 0: none).
        bool damageRecordOnFirstSend = false;
        int damageRecordOfPage = 0;
        // A page request at an invalid address or range, or with a wrong argument length, is
        // answered with one page instead of refused.
        bool acceptInvalidPages = false;
        // Percentage of each track's samples that a recording made by the record feature loses
        // (0 to 100; 20: every fifth sample of each track is missing from flash).
        int recordLossPercent = 0;
        // The record feature switched on takes effect, and is answered, this many milliseconds late,
        // as on a sensor whose link or loop is loaded.
        int recordStartDelayMs = 0;
    };

    explicit SimulatedSensor(QObject* parent = nullptr);

    Values& values() { return m_values; }
    const Values& values() const { return m_values; }
    SimFlash& flash() { return m_flash; }
    void setFaults(const Faults& faults);
    int answersSent() const { return m_answers; }
    int pagesSent() const { return m_pagesSent; }
    // The page ranges of the page requests served, first and last page number, oldest first.
    QVector<QPair<int, int>> servedPageRanges() const { return m_servedRanges; }

    // Records with a CRC of their own: firmware version above 170704000000.
    bool writesRecordCrc() const;
    // Writes a complete recording into flash as the sensor would after recording it: the header
    // page at the next free page, the data pages after it, a closed allocation-table entry and the
    // events. The recording takes the sensor's serial and record layout. False (with a reason) when
    // it is not valid or does not fit. LeftOpen holds it as a power loss leaves it: its pages
    // written, its table entry without a stop and no stop event; the next recording follows it.
    enum RecordingEnd { Closed, LeftOpen };
    // A start page (at or after the next free page) holds it there, to cross a block or lun boundary.
    bool holdRecording(SimRecording recording, QString* error = nullptr, RecordingEnd end = Closed,
                       int startPage = -1);
    const QVector<SimRecording>& heldRecordings() const { return m_recordings; }
    // Streams the recording live on the link: its header, then every `intervalMs` packets of at most
    // `recordsPerTick` records (RealTime: the records of the time passed since the start), until all
    // were sent.
    static constexpr int RealTime = 0;
    bool startLiveStream(SimRecording recording, int intervalMs = 10, int recordsPerTick = 20,
                         QString* error = nullptr);
    void stopLiveStream();
    bool isStreaming() const { return m_liveTimer.isActive(); }
    // The recording the sensor streams live on request: from its header on, each time a live
    // feature (USB or Bluetooth) is switched on while both were off, until both are off again.
    bool setLiveSource(SimRecording recording, int intervalMs = 10, int recordsPerTick = 20,
                       QString* error = nullptr);
    bool hasLiveSource() const { return m_hasLiveSource; }
    // The samples the sensor has sent in live packets since it was made; any thread.
    qint64 liveSamplesSent() const { return m_liveSamplesSent.load(); }
    // How long the recording under way has run by the sensor's own clock, in ms (its samples are
    // those of this time at the base frequency); -1 while it does not record. Any thread.
    qint64 recordingMs() const;
    // After the disconnect fault: the sensor, its flash unchanged, can be served on a new link.
    void plugBackIn();
    bool isDisconnected() const { return m_disconnected; }
    // The byte widths of a track id's components as the host's catalogue gives them ({2} when not known).
    static QVector<quint8> componentWidthsOf(quint16 trackId);

public slots:
    void receive(const QByteArray& bytes) override;

signals:
    // Every command received, with its arguments as sent.
    void commandHandled(const QByteArray& tag, const QByteArray& args);

private:
    using Handler = void (SimulatedSensor::*)(quint8 sequence, const QByteArray& args);
    struct Command
    {
        int argumentLength;
        Handler handler;
        bool pageCommand;
    };
    static const QHash<QByteArray, Command>& commands();

    // Cuts one frame from the front of the input; false while more bytes are needed.
    bool takeFrame();
    void dispatch(quint8 sequence, const QByteArray& tag, const QByteArray& args, bool lengthOk);

    void answer(quint8 sequence, const char* tag, const QByteArray& payload = QByteArray());
    void ok(quint8 sequence) { answer(sequence, "<OK>"); }
    void refuse(quint8 sequence, qint8 code, bool pageCommand = false);
    void sendPage(quint8 sequence, int pageNumber, bool inWindow = false);
    void noteServed(int first, int last);
    // A page request the sensor cannot serve: refused, or with the fault switched on answered
    // with one page.
    void refusePageRequest(quint8 sequence, qint8 code);

    void getSerial(quint8 sequence, const QByteArray& args);
    void getFirmware(quint8 sequence, const QByteArray& args);
    void getLastAddress(quint8 sequence, const QByteArray& args);
    void getBatVoltage(quint8 sequence, const QByteArray& args);
    void getIsCharging(quint8 sequence, const QByteArray& args);
    void getChgCurrent(quint8 sequence, const QByteArray& args);
    void getState(quint8 sequence, const QByteArray& args);
    void getFeatures(quint8 sequence, const QByteArray& args);
    void getDecaEui(quint8 sequence, const QByteArray& args);
    void getDecaNid(quint8 sequence, const QByteArray& args);
    void getBtAddress(quint8 sequence, const QByteArray& args);
    void getConnected(quint8 sequence, const QByteArray& args);
    void getCurrentValues(quint8 sequence, const QByteArray& args);
    void setMeasurementId(quint8 sequence, const QByteArray& args);
    void setBaseFrequency(quint8 sequence, const QByteArray& args);
    void setTime(quint8 sequence, const QByteArray& args);
    void setRecordStart(quint8 sequence, const QByteArray& args);
    void setRecordStop(quint8 sequence, const QByteArray& args);
    // Open and close a recording under the current measurement id; the refusal code, or 0.
    qint8 beginRecording(quint32 startTime);
    qint8 endRecording(quint32 stopTime);
    bool recordsOnTime() const { return m_values.features & (quint64(1) << RecordOnTimeFeature); }
    // Moves a sensor with a record window on by the host clock: waiting before its start,
    // recording until its stop, then idle with the window gone.
    void followRecordWindow();
    // Drops the window; a recording that the window began ends.
    void cancelRecordWindow();
    // Starts or stops the live source as the features now ask; called after every feature change.
    void followLiveFeatures(quint64 before);
    void setInactivity(quint8 sequence, const QByteArray& args);
    void setMotionIrq(quint8 sequence, const QByteArray& args);
    void setIdleOffTime(quint8 sequence, const QByteArray& args);
    void setHrTimes(quint8 sequence, const QByteArray& args);
    void setBtleAddress(quint8 sequence, const QByteArray& args);
    void setFeatures(quint8 sequence, const QByteArray& args);
    void setFeature(quint8 sequence, const QByteArray& args);
    void applyFeature(quint8 sequence, const QByteArray& args);
    void setDeviceColour(quint8 sequence, const QByteArray& args);
    void setPowerManager(quint8 sequence, const QByteArray& args);
    void reboot(quint8 sequence, const QByteArray& args);
    void addTrack(quint8 sequence, const QByteArray& args);
    void resetTracks(quint8 sequence, const QByteArray& args);
    void storeSettings(quint8 sequence, const QByteArray& args);
    void streamPing(quint8 sequence, const QByteArray& args);
    void startBtleScan(quint8 sequence, const QByteArray& args);
    void powerOff(quint8 sequence, const QByteArray& args);
    void deleteMeasurements(quint8 sequence, const QByteArray& args);
    void deleteBlock(quint8 sequence, const QByteArray& args);
    void getFlashPage(quint8 sequence, const QByteArray& args);
    void getFlashPages(quint8 sequence, const QByteArray& args);
    void sendNextPacedPage();
    // Writes the samples of a recording made by the record feature: header and pages at its start.
    void writeRecordedSamples();
    // A recording of ground contacts gets those of the foot this sensor's colour names.
    void stepAsFoot(SimRecording& recording) const;

    Values m_values;
    SimFlash m_flash;
    Faults m_faults;
    QByteArray m_input;
    int m_answers = 0;
    int m_pagesSent = 0;
    QVector<QPair<int, int>> m_servedRanges;
    quint32 m_sampleCounter = 0;
    int m_nextFreePage = SimFlash::FirstDataPage;
    int m_recordingStartPage = SimFlash::FirstDataPage;
    bool m_disconnected = false;
    // Pages sent once in a window, for damageRecordOnFirstSend.
    QSet<int> m_pagesSentOnce;
    QVector<SimRecording> m_recordings;
    SimRecording m_live;
    SimRecording m_liveSource;
    bool m_hasLiveSource = false;
    int m_liveSourceInterval = 10;
    int m_liveSourceRecords = 20;
    quint32 m_liveNext = 0;
    int m_liveRecordsPerTick = 0;
    std::atomic<qint64> m_liveSamplesSent { 0 };
    QElapsedTimer m_liveClock;
    // A child, so that it moves with the sensor to the thread of its link.
    QTimer m_liveTimer { this };
    // The pages of a paced window still to send: (sequence, page number).
    QVector<QPair<quint8, int>> m_pacedPages;
    QTimer m_pageTimer { this };
    // When the recording under way began, on the monotonic clock (ms); -1: none records.
    std::atomic<qint64> m_recordingSince { -1 };
    // A record window set while recording on time; the recording in progress is the window's own.
    bool m_windowSet = false;
    bool m_windowRecording = false;
    QTimer m_windowTimer { this };
};
