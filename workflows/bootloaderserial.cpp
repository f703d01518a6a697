/*
 * Asks a bootloader for its serial and turns the raw answer into a number. query() first throws
 * away stale input, then sends the question and collects bytes until the time or byte limit, and
 * fromAnswer() judges what came.
 */
#include "bootloaderserial.h"

#include "logcategories.h"

#include <QElapsedTimer>
#include <QSerialPort>

namespace BootloaderSerial {

bool fromAnswer(const QByteArray& answer, quint64* serial)
{
    if (answer.isEmpty() || answer.size() > MaxSerialBytes)
        return false;
    quint64 value = 0;
    // The first byte ends up highest: 0x01 0x02 gives 0x0102, 258. The uchar cast keeps a byte
    // such as 0xFF from being sign-extended over the bits already read.
    for (const char byte : answer)
        value = (value << 8) | uchar(byte);
    *serial = value;
    return true;
}

bool query(const QString& portName, quint64* serial)
{
    QSerialPort port(portName);
    if (!port.open(QIODevice::ReadWrite)) {
        qCWarning(vnUpdate).noquote() << "Cannot open bootloader port" << portName << ":" << port.errorString();
        return false;
    }
    port.setReadBufferSize(MaxAnswerBytes);
    if (port.waitForReadyRead(SettleMs))
        port.clear(QSerialPort::Input);
    port.readAll();
    port.write("s");
    port.waitForBytesWritten(AnswerWindowMs);

    QElapsedTimer sinceAsked;
    sinceAsked.start();
    QByteArray answer;
    while (answer.size() < MaxAnswerBytes) {
        const qint64 left = AnswerWindowMs - sinceAsked.elapsed();
        // Bytes already here are read even after the window; left is tested first because a wait
        // of -1 ms would have no limit.
        if (port.bytesAvailable() == 0 && (left <= 0 || !port.waitForReadyRead(int(left))))
            break;
        answer += port.read(MaxAnswerBytes - answer.size());
    }
    port.close();

    if (!fromAnswer(answer, serial)) {
        qCWarning(vnUpdate).noquote() << "No serial from the bootloader on" << portName << "; answer of"
                                      << answer.size() << "bytes:" << answer.toHex();
        return false;
    }
    qCInfo(vnUpdate).noquote() << "Found Serial Number from Bootloader: " << QString::number(*serial, 16);
    return true;
}

}
