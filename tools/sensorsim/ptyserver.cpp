/*
 * Moves bytes between a SimBytePeer and the master side of a pseudo-terminal from Qt's event loop.
 * What the host writes is read in readMaster() and handed to the peer; what the peer sends joins
 * m_pending, and writePending() writes as much as the terminal takes. A negative m_master means
 * closed, and bytes the peer sends in that state are dropped.
 */
#include "ptyserver.h"

#include "simbytepeer.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

PtyServer::PtyServer(SimBytePeer* peer, QObject* parent)
    : QObject(parent)
    , m_peer(peer)
{
    connect(m_peer, &SimBytePeer::send, this, [this](const QByteArray& bytes) {
        if (m_master < 0)
            return;
        m_pending.append(bytes);
        writePending();
    });
    connect(m_peer, &SimBytePeer::disconnectRequested, this, &PtyServer::closeWhenDelivered);
    m_drainTimer.setInterval(5);
    connect(&m_drainTimer, &QTimer::timeout, this, [this] {
        // FIONREAD on the slave counts bytes already written to the master but not yet read by the
        // host. Closing on an empty m_pending alone would cut those off.
        int unread = 0;
        if (m_slaveKeeper >= 0)
            ::ioctl(m_slaveKeeper, FIONREAD, &unread);
        if ((m_pending.isEmpty() && unread == 0) || m_drainClock.elapsed() > 2000)
            close();
    });
}

void PtyServer::closeWhenDelivered()
{
    // A repeated request while the timer runs must not restart the two-second limit.
    if (m_master < 0 || m_drainTimer.isActive())
        return;
    m_drainClock.start();
    m_drainTimer.start();
}

PtyServer::~PtyServer()
{
    close();
}

bool PtyServer::open()
{
    close();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        // The text is taken before close(), whose own system calls may change errno.
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        close();
        return false;
    }
    char name[256] = {};
    if (::ptsname_r(m_master, name, sizeof(name)) == 0) {
        m_slavePath = QString::fromLocal8Bit(name);
        m_slaveKeeper = ::open(name, O_RDWR | O_NOCTTY);
    }
    termios raw {};
    if (m_slaveKeeper < 0 || ::tcgetattr(m_slaveKeeper, &raw) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        close();
        return false;
    }
    ::cfmakeraw(&raw);
    ::tcsetattr(m_slaveKeeper, TCSANOW, &raw);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyServer::readMaster);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    // A terminal with room is always writable, so this notifier is enabled only while m_pending
    // holds a remainder; otherwise it would fire without pause.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyServer::writePending);
    return true;
}

void PtyServer::close()
{
    m_drainTimer.stop();
    // Remembered before m_master is reset, so that closed() comes last, once per opening, and not
    // after a failed posix_openpt().
    const bool wasOpen = m_master >= 0;
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_slaveKeeper >= 0)
        ::close(m_slaveKeeper);
    m_slaveKeeper = -1;
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    m_pending.clear();
    if (wasOpen)
        emit closed();
}

void PtyServer::readMaster()
{
    char buffer[4096];
    // The master is non-blocking: the read after the last byte fails and ends the loop instead of
    // stalling the event loop.
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof(buffer));
        if (n > 0) {
            m_peer->receive(QByteArray(buffer, int(n)));
            // The peer's reaction may have closed the terminal, and then the descriptor must not
            // be read again.
            if (m_master < 0)
                return;
            continue;
        }
        return;
    }
}

void PtyServer::writePending()
{
    while (m_master >= 0 && !m_pending.isEmpty()) {
        const ssize_t n = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
        if (n <= 0)
            break;
        // A write may take only part: of 5000 bytes with 4000 taken, 1000 stay for the write
        // notifier.
        m_pending.remove(0, int(n));
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_pending.isEmpty());
}
