#pragma once
// One command to a sensor and its answer: composes the frame, numbers it per sensor, waits with a
// retry timer, recognises the answer among the received frames and reports the outcome by signal.
#include "flashaddress.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>

class QThread;

class Message : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 DefaultRetryTime = 3000;
    static constexpr quint16 DefaultMaxRetries = 20;
    static constexpr int StreamBufferLimit = 2048;

    explicit Message(const QString& interfaceIdentifier);
    explicit Message(quint64 deviceSerial);
    ~Message() override;

    // The frame of the command. Takes the sensor's next sequence number unless the serial is 0 or
    // numbering is skipped (a resend keeps the number of its first send).
    QByteArray composeMessage();

    // The answer time; the timer runs it times the process-wide answer-time scale.
    void setRetryTime(quint32 ms);
    quint32 getRetryTime() const { return m_retryTime; }
    // Both act in the message's own thread; from another thread they are queued there.
    void startRetryTimer();
    void stopRetryTimer();
    bool isRetryTimerActive() const { return m_retryTimer.isActive(); }

    void setSkipNumbering(bool skip) { m_skipNumbering = skip; }
    void setFinished() { m_finished = true; }
    void setSignalsConnected(bool connected) { m_signalsConnected = connected; }
    bool areSignalsConnected() const { return m_signalsConnected; }
    bool needsResend() const { return m_resend; }
    bool hasFailed() const { return m_failed; }
    bool isFinished() const { return m_finished; }
    bool isAborted() const { return m_aborted; }
    QString getCommandTag() const { return QString::fromLatin1(m_commandTag); }
    // Unique in the process and never reused: bookkeeping keys by it rather than by the address.
    quint64 getId() const { return m_id; }
    QString getInterfaceIdentifier() const { return m_interfaceIdentifier; }
    quint64 getDeviceSerial() const { return m_deviceSerial; }
    quint8 getSequenceNumber() const { return m_sequenceNumber; }
    QByteArray getArguments() const { return m_arguments; }
    QByteArray getAnswerTag() const { return m_answerTag; }
    QByteArray getNokTag() const { return m_nokTag; }
    quint32 getExpectedLength() const { return m_expectedLength; }
    quint16 getRetries() const { return m_retries; }
    quint16 getMaxRetries() const { return m_maxRetries; }
    quint32 getFramesParsedOk() const { return m_framesParsedOk; }
    quint32 getFramesParsedFailed() const { return m_framesParsedFailed; }
    QString getDescription() const { return m_description; }
    // Milliseconds from the write to the answer, at least 1.
    quint16 getDuration() const;
    double getTransferRate() const;
    QObject* getOwner() const { return m_owner; }
    void setOwner(QObject* owner) { m_owner = owner; }
    QThread* getWorkerThread() const { return m_workerThread; }
    void moveToWorkerThread(QThread* thread, const QString& name);

    // Appends received bytes and keeps only the last StreamBufferLimit of the buffer.
    void appendToBuffer(const QByteArray& data);
    QByteArray getStreamBuffer() const { return m_streamBuffer; }

    virtual void initDefaults();
    // Finds the frames in a received buffer and checks each; the result is that of the last frame.
    virtual bool parseBuffer(const QByteArray& buffer);
    // Checks one frame: `start` is the index of its sequence byte, `end` that of its end marker.
    virtual bool parseBody(const QByteArray& buffer, uint start, uint end);
    virtual bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end);
    virtual uint getNumberOfParts() const { return 1; }
    virtual uint getRemainingParts() const { return 1; }
    virtual void reset();
    virtual void BeforeComposeHook() = 0;
    virtual void finish();
    virtual void parseFailed();
    virtual void fail();
    virtual void notifyTimeout();
    // Stops the timers and reports an abort unless the message finished or failed; it runs in the
    // message's own thread (the lists queue it there by name). It frees nothing: the message's owner
    // deletes it afterwards.
    Q_INVOKABLE virtual void DisposalHook();
    virtual bool isDone() const;
    virtual bool hasMoreParts() const { return false; }

    bool checkCrc16(const QByteArray& buffer, uint offset, quint16 length) const;

    static quint8 readU8(const QByteArray& buffer, uint& offset, bool* ok = nullptr);
    static quint16 readU16(const QByteArray& buffer, uint& offset, bool* ok = nullptr);
    static quint32 readU32(const QByteArray& buffer, uint& offset, bool* ok = nullptr);
    static quint64 readU40(const QByteArray& buffer, uint& offset, bool* ok = nullptr);
    static quint64 readU64(const QByteArray& buffer, uint& offset, bool* ok = nullptr);
    static QString readFirmwareText(const QByteArray& buffer, uint& offset, bool* ok = nullptr);
    static double readScaledValue(int width, bool isSigned, double scale, const QByteArray& buffer,
                                  uint& offset, bool* ok = nullptr);

    // Test seam: every answer time of every message is multiplied by this factor (1 by default).
    static void setAnswerTimeScale(double scale);
    static double answerTimeScale();
    // An answer time in milliseconds as the timers run it.
    static int scaledAnswerTime(quint32 ms);

    // The next sequence number that composing would give the sensor (0 for an unknown serial).
    static quint8 peekSequenceNumber(quint64 deviceSerial);

signals:
    void messageAborted(qulonglong deviceSerial);
    void messageDone(qulonglong deviceSerial);
    void messageFailed(qulonglong deviceSerial);
    void messageTimeout(qulonglong deviceSerial);

public slots:
    void timedOut();
    void abort();
    virtual bool tryToParseStream(QByteArray data);

protected:
    // Keeps only the last StreamBufferLimit bytes of the stream buffer.
    void boundStreamBuffer();
    void writeU8(quint8 value, int& index);
    void writeU16(quint16 value, int& index);
    void writeU32(quint32 value, int& index);
    void writeU64(quint64 value, int& index);
    void writeFlashAddress(const FlashAddress& address);
    void writeFlashAddressRange(const FlashAddress& start, const FlashAddress& stop);

    // Takes the sensor's next number from the process-wide table and advances the entry.
    static quint8 takeSequenceNumber(quint64 deviceSerial);
    // Returns the time-out count to zero, measures the exchange and restarts or stops the timer.
    void recordAnswer();
    void logRefusal(const QByteArray& buffer, uint codePos, uint end) const;

    const quint64 m_id;
    quint8 m_sequenceNumber = 0;
    QByteArray m_commandTag;
    QByteArray m_arguments;
    quint32 m_framesParsedOk = 0;
    quint32 m_framesParsedFailed = 0;
    QString m_interfaceIdentifier;
    quint64 m_deviceSerial = 0;
    quint32 m_expectedLength = 0;
    QByteArray m_answerTag;
    QByteArray m_nokTag;
    // Flags read by the retry timer in the message's thread while a parser may set them elsewhere.
    std::atomic<bool> m_finished { false };
    bool m_sendAgain = false;
    QTimer m_retryTimer { this };
    std::atomic<quint32> m_retryTime { DefaultRetryTime };
    quint16 m_retries = 0;
    quint16 m_maxRetries = DefaultMaxRetries;
    std::atomic<bool> m_resend { false };
    std::atomic<bool> m_failed { false };
    bool m_signalsConnected = false;
    QString m_description;
    quint16 m_duration = 0xFFFF;
    qint64 m_startTime = 0;
    std::atomic<bool> m_aborted { false };
    QObject* m_owner = nullptr;
    QMutex m_parseMutex;
    QMutex m_streamMutex;
    QByteArray m_streamBuffer;
    QThread* m_workerThread = nullptr;
    bool m_skipNumbering = false;

private Q_SLOTS:
    void applyRetryTime();

private:
    // Queues a slot of the retry timer to the message's own thread, by name, so that no call object
    // is left for both threads to release.
    void queueOnRetryTimer(const char* slot);
    bool m_timerConnected = false;
};
