/*
 * Computes an overall time limit from a byte count and enforces it with a single-shot timer that
 * is a child of the reply. The state lives on the reply itself, as dynamic properties and a named
 * timer, so the queries need nothing but the reply.
 */
#include "transferdeadline.h"

#include <QNetworkReply>
#include <QTimer>

#include <limits>

namespace {
const char* const kTimerName = "vnTransferDeadline";
const char* const kPassed = "vnDeadlinePassed";
const char* const kDeadlineMs = "vnDeadlineMs";
}

qint64 TransferDeadline::deadlineMs(qint64 bytes, int idleTimeoutMs)
{
    // Whole units and the remainder are scaled separately, so a large count is not multiplied by
    // 1000 outright: 100000 bytes give 1000 + 525 = 1525 ms.
    const qint64 slowest = qMax<qint64>(0, bytes) / SlowestBytesPerSecond * 1000
                           + qMax<qint64>(0, bytes) % SlowestBytesPerSecond * 1000 / SlowestBytesPerSecond;
    return qMax(0, idleTimeoutMs) + slowest;
}

void TransferDeadline::arm(QNetworkReply* reply, qint64 bytes, int idleTimeoutMs)
{
    if (!reply || reply->isFinished())
        return;
    delete reply->findChild<QTimer*>(QLatin1String(kTimerName), Qt::FindDirectChildrenOnly);
    const qint64 ms = deadlineMs(bytes, idleTimeoutMs);
    reply->setProperty(kDeadlineMs, ms);
    auto* timer = new QTimer(reply);
    timer->setObjectName(QLatin1String(kTimerName));
    timer->setSingleShot(true);
    // QTimer takes an int: a deadline beyond it (24 days) is as good as none.
    timer->setInterval(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        if (reply->isFinished())
            return;
        // Marked before the abort, because abort() emits finished() and its receivers already ask
        // passed().
        reply->setProperty(kPassed, true);
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start();
}

bool TransferDeadline::passed(const QNetworkReply* reply)
{
    return reply && reply->property(kPassed).toBool();
}

QString TransferDeadline::reason(const QNetworkReply* reply)
{
    const qint64 ms = reply ? reply->property(kDeadlineMs).toLongLong() : 0;
    // Rounds up to whole seconds: 31525 ms reads as 32 s.
    return QStringLiteral("the transfer did not end within its deadline of %1 s").arg((ms + 999) / 1000);
}
