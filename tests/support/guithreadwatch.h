#pragma once
// Watches the GUI thread while work runs there: waitUntil() runs one event loop in which a timer
// ticks every 20 ms, noting the longest gap between two ticks and each event-loop depth a tick came
// at, so that a test sees the thread was never blocked and never ran an event loop nested in it.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <functional>

class GuiThreadWatch : public QObject
{
public:
    static constexpr int TickMs = 20;

    // Waits in an event loop of its own until done() holds (checked at every tick) or the time is
    // up; true when it holds.
    bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        QEventLoop loop;
        QTimer ticker;
        ticker.setInterval(TickMs);
        QElapsedTimer clock;
        qint64 lastMs = 0;
        connect(&ticker, &QTimer::timeout, &loop, [&] {
            const qint64 now = clock.elapsed();
            if (m_ticks > 0)
                m_longestGapMs = qMax(m_longestGapMs, now - lastMs);
            lastMs = now;
            ++m_ticks;
            m_loopLevels.insert(QThread::currentThread()->loopLevel());
            if (done() || now > timeoutMs)
                loop.quit();
        });
        m_waitLevel = QThread::currentThread()->loopLevel() + 1;
        clock.start();
        ticker.start();
        loop.exec();
        return done();
    }

    int ticks() const { return m_ticks; }
    qint64 longestGapMs() const { return m_longestGapMs; }
    // Every tick came in the waiting loop itself, none in a loop nested in it.
    bool neverNested() const { return m_loopLevels == QSet<int> { m_waitLevel }; }

private:
    int m_ticks = 0;
    qint64 m_longestGapMs = 0;
    int m_waitLevel = 0;
    QSet<int> m_loopLevels;
};
