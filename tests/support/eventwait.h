#pragma once
// Runs the event loop until a condition holds, waking at least every 2 ms: far quicker than
// QTRY_VERIFY's 50 ms steps where a test waits for many short round trips.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

template <typename Condition>
bool waitForEvents(Condition done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(2);
    while (!done()) {
        if (clock.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
