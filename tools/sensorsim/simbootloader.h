#pragma once
// The sensor's bootloader side of the firmware dialogue: wakes on "t", takes an upload of 134-byte
// packets (checked, acknowledged or refused), then answers "s" with the serial and "r" with a reset.
// Transport-free like the sensor; fault switches make it slow, lossy or broken.
#include "simbytepeer.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>
#include <QVector>

class SimBootloader : public SimBytePeer
{
    Q_OBJECT
public:
    static constexpr int PacketSize = 134;
    static constexpr int DataSize = 128;
    static constexpr char Ack = 0x06;
    static constexpr char Nak = 0x15;
    static const QByteArray IdleLine;

    // How "s" is answered.
    enum SerialAnswer { SerialOfSensor, SerialSilent, SerialGivenBytes, SerialEndless };

    // Fault switches; 0 and false switch a fault off. Packets count from 1 as the host numbers them.
    struct Faults
    {
        int readyAfterCalls = 0;  // "ready" only for the k-th "t" (and later ones)
        int nakPacketOnce = 0;
        int silentPacketOnce = 0;
        bool nakEveryPacket = false;
        bool loseEndPacketOnce = false;  // the first end packet gets no idle line
        bool byteByByte = false;  // "ready" and the idle line written one byte at a time
        bool ackWithIdleLine = false;  // the end packet answered with 0x06 and the idle line in one write
        SerialAnswer serialAnswer = SerialOfSensor;
        QByteArray serialBytes;  // for SerialGivenBytes
        int silentSerialAsks = 0;  // the first n "s" get no answer at all
        int closeAfterPacket = 0;  // the device vanishes once packet n arrived
        int slowAnswerPacket = 0;  // packet n is kept, but its acknowledgement (and what follows) comes late, once
        int slowAnswerMs = 0;  // how late
        int slowAnswers = 0;  // this many answers in a row come late, each slowAnswerMs after the one before (0: one)
        int dropPortAtPacket = 0;  // the port vanishes at packet n, once, and the bootloader comes back on a new one
        int dropPortTimes = 0;  // with dropPortAtPacket: the port vanishes so in this many transfers (0: once)
        bool samePortName = false;  // a dropped port comes back under the name it had
    };

    explicit SimBootloader(QObject* parent = nullptr);

    void setSerial(quint64 serial) { m_serial = serial; }
    void setFaults(const Faults& faults) { m_faults = faults; }
    const Faults& faults() const { return m_faults; }
    // The received data (padding included) is written there when the end packet arrives.
    void setReceivedFile(const QString& path) { m_receivedFile = path; }

    // Starts a new session, as after power-up: the fault switches stay, the rest is forgotten.
    void restart();

    // Data of the accepted data packets in order, padding included.
    const QByteArray& received() const { return m_received; }
    // Every whole packet the host sent, in order, good or bad.
    const QVector<QByteArray>& packets() const { return m_packets; }
    int wakeCalls() const { return m_wakeCalls; }
    qint64 bytesReceived() const { return m_bytesIn; }
    int cancels() const { return m_cancels; }
    bool transferEnded() const { return m_ended; }

public slots:
    void receive(const QByteArray& bytes) override;

signals:
    // "Reset\r\n" went out: the device starts its new firmware and leaves the link.
    void resetting();
    // The device leaves the link and comes back as the same bootloader on a new port.
    void reappearing();

private:
    void command(char byte);
    void packet(const QByteArray& bytes);
    void dataPacket(const QByteArray& bytes);
    void endPacket();
    void reply(const QByteArray& bytes, bool slowly = false);
    void releaseLateAnswer();
    void writeSlowly();
    void answerSerial();

    quint64 m_serial = 0;
    Faults m_faults;
    QString m_receivedFile;
    bool m_receiving = false;
    QByteArray m_input;
    QByteArray m_received;
    QVector<QByteArray> m_packets;
    int m_goodPackets = 0;
    int m_wakeCalls = 0;
    int m_serialAsks = 0;
    qint64 m_bytesIn = 0;
    int m_cancels = 0;
    bool m_ended = false;
    bool m_nakDone = false;
    bool m_silenceDone = false;
    bool m_slowAnswerDone = false;
    // Answers held back behind a late one, and how many of them are still to come late.
    bool m_holding = false;
    QList<QByteArray> m_held;
    int m_lateAnswers = 0;
    QTimer m_lateTimer;
    // Not forgotten at a restart: the port drops a given number of times in the bootloader's life.
    int m_portDrops = 0;
    bool m_endLost = false;
    bool m_gone = false;
    QByteArray m_slow;
    QTimer m_slowTimer;
    QTimer m_endlessTimer;
    QElapsedTimer m_endlessClock;
};
