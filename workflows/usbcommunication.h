#pragma once
// Sends one firmware image to one sensor bootloader on a serial port: wakes it, sends the image in
// 128-byte packets with a CRC, each acknowledged, ends the transfer and resets it into the firmware.
#include "bootloaderreplies.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

class USBcommunication : public QObject
{
    Q_OBJECT
public:
    static constexpr int DataSize = 128;
    static constexpr int PacketSize = DataSize + 6;
    enum PacketType : quint8 { DataPacket = 0x01, EndPacket = 0x04, CancelPacket = 0x18 };
    static constexpr char PadByte = 0x1A;
    // Consecutive time-outs or refusals of one packet (or of the upload request) before giving up.
    static constexpr int MaxRepeats = 10;
    // Wake-ups without "ready" and resets without their confirmation before giving up.
    static constexpr int MaxWakeups = 30;
    static constexpr int MaxResets = 20;

    // Reads the image (a "file://" address is taken as a local path), opens the port and starts
    // waking the bootloader. Every outcome, a failure to start included, is signalled from the event
    // loop, so the owner can connect first.
    USBcommunication(const QString& portName, const QString& firmwareFile, QObject* parent = nullptr);
    ~USBcommunication() override;

    // Intervals of the wake-up, acknowledgement and reset timers (tests shorten them).
    void setIntervals(int readyMs, int ackMs, int resetMs);

    // A packet of `data` (at most 128 bytes, padded with 0x1A); empty when the data is too long.
    // The cancel flag wins over the end flag.
    static QByteArray composeXModemPacket(quint8 blockNumber, const QByteArray& data, bool end, bool cancel);
    // Fraction of an image of `imageSize` bytes sent with data packet `packet` (1.0 at the last).
    static double progressAt(quint32 packet, int imageSize);

    QString portName() const { return m_portName; }
    bool isPortOpen() const { return m_port && m_port->isOpen(); }
    bool isFinished() const { return m_phase == Finished; }
    // The transfer failed because the port went away (the device was removed or started anew).
    bool isLinkLost() const { return m_linkLost; }

signals:
    void progress(QString Port, double Progress);
    void UpgradeDone(QString Portname);
    void UpgradeDoneSuccessful(QString Portname);
    void UpgradeDoneFailed(QString Portname);

public slots:
    void readFromUSB();
    void checkForDeviceReady();
    void ackTimeout();
    void rebootTimeout();
    void disconnected();
    void portError(QSerialPort::SerialPortError error);

private:
    // Settling: the packet was taken, but answers to its earlier copies may still come; the next
    // packet waits for them so that none is counted for it. An answer may be late or lost: after an
    // interval without one the packet goes once more, and the next follows an answer to that copy
    // or a later one, then an interval of quiet.
    enum Phase { Waking, Requesting, Sending, Settling, Ending, Resetting, Finished };

    // The tokens that count in the current phase.
    int acceptedTokens() const;
    void handle(BootloaderReplies::Token token);
    // One answer to a copy of the current data packet.
    void answered(bool taken);
    // An answer, or an interval without one, while the taken packet settles.
    void settlingAnswered();
    void settlingTimeout();
    // After the last answer to the current packet: the next packet, or the end packet.
    void advance();
    quint32 dataPackets() const;
    // Sends the unanswered packet (or request) again, or gives up after too many tries.
    void repeat();
    void sendPacket();
    // Forgets what the bootloader sent so far (it answered an earlier copy), before a copy goes again.
    void dropReceived();
    void write(const QByteArray& bytes);
    void cancel();
    // Ends the transfer: timers stopped, port closed, the outcome signalled once.
    void finish(bool success);
    void closePort();

    QString m_portName;
    QSerialPort* m_port = nullptr;
    QByteArray m_image;
    quint32 m_packetNumber = 1;
    bool m_lastDataPacket = false;
    QByteArray m_lastPacket;
    // Copies of the current data packet written and not yet answered.
    int m_openCopies = 0;
    quint32 m_acknowledgedPackets = 0;
    // While settling: a copy went again, and an answer came after it.
    bool m_askedAgain = false;
    bool m_answeredSinceAsked = false;
    // Counts the drops of received bytes, so that a read in progress stops at one.
    quint32 m_drops = 0;
    QTimer m_ackTimer;
    QTimer m_readyTimer;
    QTimer m_resetTimer;
    int m_resetInterval = 500;
    Phase m_phase = Waking;
    bool m_linkLost = false;
    BootloaderReplies m_replies;
    int m_repeats = 0;
    int m_wakeups = 0;
    int m_resets = 0;
};
