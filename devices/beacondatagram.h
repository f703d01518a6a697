#pragma once
// One beacon report as sent by a scanning station: anchor, time stamp, tag address and RSSI.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Signal strengths travel as signed bytes (dBm).
using schar = signed char;

class BeaconDatagram
{
public:
    // Largest datagram accepted from the network; anything longer is dropped unread.
    static constexpr int kMaxSize = 64 * 1024;

    // Decodes exactly one record. Returns false (and leaves *out untouched) for a datagram that is
    // too long, ends inside a field, carries a text length that is odd or exceeds the bytes left,
    // or has bytes after the last field.
    static bool parse(const QByteArray& data, BeaconDatagram* out);
    QByteArray encode() const;

    QString anchor;
    qint64 timeStamp = 0;
    QString tag;
    schar rssi = -127;
};
