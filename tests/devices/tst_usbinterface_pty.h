#pragma once
// A pseudo-terminal pair for tests: the test holds the master, a link opens the slave path.
// Closing the master is what unplugging a USB sensor looks like to the link.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class Pty
{
public:
    Pty()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
            closeMaster();
            return;
        }
        termios raw {};
        if (tcgetattr(m_master, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(m_master, TCSANOW, &raw);
        }
        m_slavePath = QString::fromLocal8Bit(ptsname(m_master));
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool isValid() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    bool write(const QByteArray& data) const
    {
        return ::write(m_master, data.constData(), size_t(data.size())) == data.size();
    }
    // Reads what the link wrote until `wanted` bytes arrived or the time is up; events keep
    // being processed meanwhile.
    QByteArray read(int wanted, int timeoutMs) const
    {
        QByteArray result;
        QElapsedTimer clock;
        clock.start();
        while (result.size() < wanted && clock.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            pollfd fd { m_master, POLLIN, 0 };
            if (poll(&fd, 1, 20) > 0 && (fd.revents & POLLIN)) {
                char buffer[4096];
                const ssize_t n = ::read(m_master, buffer, sizeof(buffer));
                if (n > 0)
                    result.append(buffer, int(n));
            }
        }
        return result;
    }
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_slavePath;
};
