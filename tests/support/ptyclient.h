#pragma once
// The host's end of a simulated sensor's pseudo-terminal in tests: writes frames and collects the
// answers while events run.
#include "messageframe.h"
#include "messages/message.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class PtyClient
{
public:
    explicit PtyClient(const QString& path)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios raw {};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(m_fd, TCSANOW, &raw);
        }
    }
    ~PtyClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

    bool write(const QByteArray& bytes) { return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size(); }

    // Reads until `frames` whole frames arrived or the time ran out; returns what arrived.
    QByteArray readFrames(int frames, int timeoutMs = 3000)
    {
        QByteArray buffer;
        QElapsedTimer timer;
        timer.start();
        while (countFrames(buffer) < frames && timer.elapsed() < timeoutMs && !m_hungUp) {
            QCoreApplication::processEvents();
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, 5) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(m_fd, chunk, sizeof(chunk));
            if (n > 0)
                buffer.append(chunk, int(n));
            else if (p.revents & (POLLHUP | POLLERR))
                m_hungUp = true;
        }
        return buffer;
    }

    // Sends the message's frame and hands the answers to it, as the sender would.
    bool exchange(Message& message, int frames = 1)
    {
        if (!write(message.composeMessage()))
            return false;
        message.startRetryTimer();
        return message.parseBuffer(readFrames(frames));
    }

    bool hungUp() const { return m_hungUp; }

    static int countFrames(const QByteArray& buffer)
    {
        int count = 0;
        int s = buffer.indexOf("<msg>");
        while (s >= 0) {
            const int e = MessageFrame::findEnd(buffer, s);
            if (e < 0)
                break;
            ++count;
            s = buffer.indexOf("<msg>", e);
        }
        return count;
    }

private:
    int m_fd = -1;
    bool m_hungUp = false;
};

