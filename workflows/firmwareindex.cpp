/*
 * Checks the downloaded index and the image name in it, and builds such names. imageOf() takes the
 * last line with content and passes it to stampOfImageName(), which takes apart what
 * imageFileName() puts together; a stamp of 0 stands for a refused name.
 */
#include "firmwareindex.h"

#include <QList>

namespace FirmwareIndex {

namespace {
const char kPrefix[] = "MovisorFirmware_";
const char kSuffix[] = ".bin";
constexpr int kCodeLength = 4;

QString refuse(QString* reason, const char* why)
{
    if (reason)
        *reason = QLatin1String(why);
    return QString();
}

bool isText(const QByteArray& bytes)
{
    for (const char c : bytes) {
        const auto u = uchar(c);
        if ((u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F)
            return false;
    }
    return true;
}
}

QString filePrefix()
{
    return QLatin1String(kPrefix);
}

QString indexName()
{
    return QStringLiteral("index.txt");
}

QString imageFileName(quint64 stamp, const QString& code)
{
    return filePrefix() + QStringLiteral("%1").arg(stamp, StampLength, 10, QLatin1Char('0')) + code
            + QLatin1String(kSuffix);
}

quint64 stampOfImageName(const QString& name, const QString& code)
{
    // sizeof counts the closing zero byte of the arrays, hence the - 1.
    const int prefixLength = int(sizeof(kPrefix)) - 1;
    const int suffixLength = int(sizeof(kSuffix)) - 1;
    // The exact length is tested first, so the fixed positions read below exist: 16 + 12 + 4 + 4 =
    // 36 characters.
    if (code.size() != kCodeLength || name.size() != prefixLength + StampLength + kCodeLength + suffixLength)
        return 0;
    if (!name.startsWith(filePrefix()) || !name.endsWith(QLatin1String(kSuffix))
        || name.midRef(prefixLength + StampLength, kCodeLength) != code)
        return 0;
    quint64 stamp = 0;
    for (int i = prefixLength; i < prefixLength + StampLength; ++i) {
        const ushort c = name.at(i).unicode();
        // Compared with '0' to '9' because QChar::isDigit() would also take digits of other
        // scripts.
        if (c < '0' || c > '9')
            return 0;
        stamp = stamp * 10 + (c - '0');
    }
    return stamp;
}

QString imageOf(const QByteArray& index, const QString& code, quint64* stamp, QString* reason)
{
    *stamp = 0;
    if (index.size() > MaxBytes)
        return refuse(reason, "the index is too long");
    if (!isText(index))
        return refuse(reason, "the index is not text");
    QByteArray last;
    for (const QByteArray& line : index.split('\n')) {
        // trimmed() also takes off the "\r" of a Windows line end, which would otherwise make the
        // name too long.
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            last = trimmed;
    }
    if (last.isEmpty())
        return refuse(reason, "the index names no image");
    const QString name = QString::fromLatin1(last);
    const quint64 found = stampOfImageName(name, code);
    if (found == 0)
        return refuse(reason, "the index names no image of this edition");
    *stamp = found;
    return name;
}

}
