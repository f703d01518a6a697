#pragma once
// The overall deadline of one HTTP transfer: its idle time-out ends a transfer that moves nothing,
// this one a transfer that keeps moving a byte now and then. The deadline grows with the transfer's
// bound: the idle time-out plus the bound's bytes at the slowest rate still taken for a transfer.
#include <QString>

class QNetworkReply;

namespace TransferDeadline {

constexpr qint64 SlowestBytesPerSecond = 64 * 1024;
// The bytes a transfer without a bound of its own is granted (a folder made, a size asked for).
constexpr qint64 SmallAnswerBytes = 64 * 1024;

qint64 deadlineMs(qint64 bytes, int idleTimeoutMs);
// Aborts the reply when it has not finished within the deadline of that many bytes; arming it again
// replaces the earlier deadline.
void arm(QNetworkReply* reply, qint64 bytes, int idleTimeoutMs);
// The reply was aborted by its deadline.
bool passed(const QNetworkReply* reply);
// "the transfer did not end within its deadline of N s"
QString reason(const QNetworkReply* reply);

} // namespace TransferDeadline
