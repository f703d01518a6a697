#pragma once
// A serial device opened raw through a descriptor of its own: its owner reads it when it announces
// bytes, or switches the announcements off and reads it on a beat of its own; writes go out in
// order; failures are reported with the serial port's error kinds.
#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <memory>

class QSocketNotifier;
struct termios;

class SerialDevice : public QObject
{
    Q_OBJECT
public:
    // Bytes one read hands out at most; what is left waits for the next.
    static constexpr int MaxReadBytes = 64 * 1024;

    // `path` is the device file ("/dev/ttyACM0"); a bare port name is looked up under "/dev".
    explicit SerialDevice(const QString& path, QObject* parent = nullptr);
    ~SerialDevice() override;

    // Opens read-write for this program alone, in raw mode without flow control; the line's speed
    // and stop bits stay as they are. Announces bytes from then on.
    bool open();
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // Everything the device holds now, up to MaxReadBytes, without waiting; an error or hang-up
    // found on the way is reported after the bytes read before it are handed out.
    QByteArray readAvailable();
    qint64 bytesAvailable() const;
    // Queues the bytes and sends what the device takes now; the rest follows as it takes more.
    bool write(const QByteArray& data);

    // Whether arriving bytes are announced by readyRead (on after open()).
    void setAnnouncing(bool on);
    bool isAnnouncing() const;

    QSerialPort::SerialPortError error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    void clearError();

Q_SIGNALS:
    void readyRead();
    void errorOccurred(QSerialPort::SerialPortError error);

private:
    void fail(QSerialPort::SerialPortError error, int code);
    void flushWrites();

    const QString m_path;
    int m_fd = -1;
    std::unique_ptr<termios> m_savedSettings;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QByteArray m_pendingWrites;
    QByteArray m_readBuffer;
    // A read found the device gone: nothing more is read or announced.
    bool m_hungUp = false;
    QSerialPort::SerialPortError m_error = QSerialPort::NoError;
    QString m_errorString;
};
