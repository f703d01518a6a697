#include "serialdevice.h"

#include "logcategories.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString devicePath(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) ? path : QStringLiteral("/dev/") + path;
}

QSerialPort::SerialPortError openErrorOf(int code)
{
    switch (code) {
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
        return QSerialPort::PermissionError;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QSerialPort::DeviceNotFoundError;
    default:
        return QSerialPort::OpenError;
    }
}

// A device that is gone answers reads and writes with one of these.
bool isGone(int code)
{
    return code == EIO || code == ENXIO || code == ENODEV || code == EBADF || code == EPIPE;
}

}

SerialDevice::SerialDevice(const QString& path, QObject* parent)
    : QObject(parent)
    , m_path(devicePath(path))
{
}

SerialDevice::~SerialDevice()
{
    close();
}

bool SerialDevice::open()
{
    if (isOpen())
        return true;
    clearError();
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        fail(openErrorOf(code), code);
        return false;
    }
    // Another program, or another link of this one, holding the port keeps it.
    auto settings = std::make_unique<termios>();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::tcgetattr(fd, settings.get()) != 0) {
        const int code = errno;
        ::close(fd);
        fail(code == EWOULDBLOCK ? QSerialPort::PermissionError : QSerialPort::OpenError, code);
        return false;
    }
    termios raw = *settings;
    // Bytes pass as they are, no line discipline, no software or hardware flow control, and a read
    // never waits.
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= ~tcflag_t(CRTSCTS);
    raw.c_iflag &= ~tcflag_t(IXOFF | IXANY);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        const int code = errno;
        ::close(fd);
        fail(QSerialPort::OpenError, code);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    m_fd = fd;
    m_savedSettings = std::move(settings);
    m_hungUp = false;
    m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] {
        // Nobody listens (a link that was let go): stop the announcements, or they repeat forever.
        if (signalsBlocked())
            setAnnouncing(false);
        else
            emit readyRead();
    });
    m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &SerialDevice::flushWrites);
    return true;
}

void SerialDevice::close()
{
    if (m_fd < 0)
        return;
    m_readNotifier.reset();
    m_writeNotifier.reset();
    ::ioctl(m_fd, TIOCNXCL);
    if (m_savedSettings)
        ::tcsetattr(m_fd, TCSANOW, m_savedSettings.get());
    ::close(m_fd);
    m_fd = -1;
    m_savedSettings.reset();
    m_pendingWrites.clear();
}

QByteArray SerialDevice::readAvailable()
{
    if (m_fd < 0 || m_hungUp)
        return QByteArray();
    // Read into memory kept for it; only what arrived is handed out, in an array of its size.
    if (m_readBuffer.size() < MaxReadBytes)
        m_readBuffer.resize(MaxReadBytes);
    int size = 0;
    int failure = 0;
    while (size < MaxReadBytes) {
        // A terminal hands out at most its line buffer's few KB a read: read until it has nothing.
        const ssize_t got = ::read(m_fd, m_readBuffer.data() + size, size_t(MaxReadBytes - size));
        if (got > 0) {
            size += int(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno != EAGAIN)
            failure = errno;
        break;
    }
    if (size == 0 && failure == 0) {
        // A read finds nothing both when nothing came and when the device hung up.
        pollfd state { m_fd, POLLIN, 0 };
        if (::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)))
            failure = EIO;
    }
    if (failure != 0) {
        // Reported once, after the caller has handed on the bytes read before it.
        m_hungUp = true;
        setAnnouncing(false);
        QMetaObject::invokeMethod(
            this, [this, failure] { fail(isGone(failure) ? QSerialPort::ResourceError : QSerialPort::ReadError, failure); },
            Qt::QueuedConnection);
    }
    return QByteArray(m_readBuffer.constData(), size);
}

qint64 SerialDevice::bytesAvailable() const
{
    int waiting = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &waiting) != 0)
        return 0;
    return waiting;
}

bool SerialDevice::write(const QByteArray& data)
{
    if (m_fd < 0) {
        fail(QSerialPort::NotOpenError, EBADF);
        return false;
    }
    m_pendingWrites.append(data);
    flushWrites();
    return true;
}

void SerialDevice::flushWrites()
{
    while (m_fd >= 0 && !m_pendingWrites.isEmpty()) {
        const ssize_t put = ::write(m_fd, m_pendingWrites.constData(), size_t(m_pendingWrites.size()));
        if (put > 0) {
            m_pendingWrites.remove(0, int(put));
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno == EAGAIN)
            break;
        const int code = put < 0 ? errno : EIO;
        m_pendingWrites.clear();
        fail(isGone(code) ? QSerialPort::ResourceError : QSerialPort::WriteError, code);
        break;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_pendingWrites.isEmpty());
}

void SerialDevice::setAnnouncing(bool on)
{
    if (m_readNotifier)
        m_readNotifier->setEnabled(on && !m_hungUp);
}

bool SerialDevice::isAnnouncing() const
{
    return m_readNotifier && m_readNotifier->isEnabled();
}

void SerialDevice::clearError()
{
    m_error = QSerialPort::NoError;
    m_errorString.clear();
}

void SerialDevice::fail(QSerialPort::SerialPortError error, int code)
{
    m_error = error;
    m_errorString = qt_error_string(code);
    qCDebug(vnData) << "serial device" << m_path << "failed:" << m_errorString;
    emit errorOccurred(error);
}
