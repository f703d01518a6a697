/*
 * Packs a value as a version byte, a flags byte and an enciphered body made of a random byte, an
 * optional check field and the payload. encrypt compresses first, computes the check over the
 * result and then enciphers the body; decrypt undoes these steps in reverse. The flags travel with
 * the data, so decrypt does not depend on the compression and integrity modes set on the object. A
 * key must be set before either call, or both return an empty array with ErrorNoKeySet.
 */
#include "valuecipher.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QRandomGenerator>
#include <QtDebug>

namespace {
constexpr char kVersion = 3;
// Setting values are small; a compressed body claiming more than this is not one of ours.
constexpr quint32 kMaxPlainSize = 16 * 1024 * 1024;
// Stored in the second byte, so changing a value would make data already written unreadable.
enum Flag { FlagCompressed = 0x01, FlagChecksum = 0x02, FlagHash = 0x04 };
}

ValueCipher::ValueCipher()
    : m_randomByte([] { return quint8(QRandomGenerator::global()->generate() & 0xFF); })
{
}

ValueCipher::ValueCipher(quint64 key)
    : ValueCipher()
{
    setKey(key);
}

ValueCipher::~ValueCipher()
{
    m_keyBytes.fill('\0');
}

void ValueCipher::setKey(quint64 key)
{
    m_key = key;
    splitKey();
}

// Lowest byte first: 0x0102030405060708 gives 08, 07 and so on to 01. m_keyBytes is empty until
// this has run, which is how encrypt and decrypt notice a missing key.
void ValueCipher::splitKey()
{
    m_keyBytes.resize(8);
    for (int i = 0; i < 8; ++i)
        m_keyBytes[i] = char((m_key >> (8 * i)) & 0xFF);
}

// Enciphers the UTF-8 bytes; decrypt returns those bytes, which the caller has to read as UTF-8.
QByteArray ValueCipher::encrypt(const QString& plain)
{
    return encrypt(plain.toUtf8());
}

QByteArray ValueCipher::encrypt(const QByteArray& plain)
{
    if (m_keyBytes.isEmpty()) {
        qWarning() << "No key set.";
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }
    char flags = 0;
    QByteArray payload = plain;
    if (m_compressionMode == CompressionAlways) {
        payload = qCompress(payload, 9);
        flags |= FlagCompressed;
    } else if (m_compressionMode == CompressionAuto) {
        const QByteArray compressed = qCompress(payload, 9);
        // Short values often grow when compressed, as qCompress adds a size header; those stay as
        // they are and the flag stays clear.
        if (compressed.size() < payload.size()) {
            payload = compressed;
            flags |= FlagCompressed;
        }
    }
    QByteArray field;
    if (m_integrityMode == ProtectionChecksum) {
        flags |= FlagChecksum;
        QDataStream s(&field, QIODevice::WriteOnly);
        // QDataStream writes the high byte first, which decrypt relies on when it puts the two
        // bytes together.
        s << quint16(qChecksum(payload.constData(), uint(payload.size())));
    } else if (m_integrityMode == ProtectionHash) {
        flags |= FlagHash;
        field = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    }
    QByteArray body;
    body.reserve(1 + field.size() + payload.size());
    // Through the chaining below, this byte affects every byte after it, so equal values usually
    // encipher differently.
    body.append(char(m_randomByte()));
    body.append(field);
    body.append(payload);

    char previous = 0;
    for (int p = 0; p < body.size(); ++p) {
        // previous is the enciphered byte before. With key bytes 0F and 10, the body 41 42 becomes
        // 4E, then 42 ^ 10 ^ 4E = 1C.
        body[p] = char(body[p] ^ m_keyBytes[p % 8] ^ previous);
        previous = body[p];
    }
    QByteArray result;
    result.reserve(2 + body.size());
    result.append(kVersion);
    result.append(flags);
    result.append(body);
    m_lastError = ErrorNoError;
    return result;
}

QByteArray ValueCipher::decrypt(const QByteArray& cipher)
{
    if (m_keyBytes.isEmpty()) {
        qWarning() << "No key set.";
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }
    if (cipher.size() < 3)
        return QByteArray();
    if (cipher.at(0) != kVersion) {
        m_lastError = ErrorUnknownVersion;
        qWarning() << "Invalid version or not a cyphertext.";
        return QByteArray();
    }
    const char flags = cipher.at(1);
    QByteArray body = cipher.mid(2);
    char previous = 0;
    for (int p = 0; p < body.size(); ++p) {
        // Kept before it is overwritten, because the next byte is chained to the enciphered value,
        // not the plain one.
        const char enciphered = body[p];
        body[p] = char(enciphered ^ previous ^ m_keyBytes[p % 8]);
        previous = enciphered;
    }
    body.remove(0, 1);

    if (flags & FlagChecksum) {
        if (body.size() < 2) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        // Without the uchar casts, a byte from 0x80 up could be sign-extended and spoil the sum.
        const quint16 stored = quint16((uchar(body[0]) << 8) | uchar(body[1]));
        body.remove(0, 2);
        if (stored != qChecksum(body.constData(), uint(body.size()))) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
    } else if (flags & FlagHash) {
        // 20 bytes is the length of a SHA-1 hash.
        if (body.size() < 20) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        const QByteArray stored = body.left(20);
        body.remove(0, 20);
        if (stored != QCryptographicHash::hash(body, QCryptographicHash::Sha1)) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
    }
    if (flags & FlagCompressed) {
        // qCompress of nothing is four zero bytes; anything longer must inflate to something.
        const bool emptyPlain = body.size() == 4 && body.count('\0') == 4;
        // qUncompress allocates the size the body's header claims before it inflates anything.
        const quint32 claimed = body.size() < 4 ? 0
            : quint32(uchar(body[0])) << 24 | quint32(uchar(body[1])) << 16
                | quint32(uchar(body[2])) << 8 | quint32(uchar(body[3]));
        if (claimed > kMaxPlainSize) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        body = qUncompress(body);
        if (body.isEmpty() && !emptyPlain) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
    }
    m_lastError = ErrorNoError;
    return body;
}
