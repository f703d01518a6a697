#pragma once
// Enciphers setting values with a 64-bit key, a chained random first byte and an integrity check.
#include <QByteArray>
#include <QString>
#include <functional>

class ValueCipher
{
public:
    enum CompressionMode { CompressionAuto = 0, CompressionAlways = 1, CompressionNever = 2 };
    enum IntegrityMode { ProtectionNone = 0, ProtectionChecksum = 1, ProtectionHash = 2 };
    enum Error { ErrorNoError = 0, ErrorNoKeySet = 1, ErrorUnknownVersion = 2, ErrorIntegrityFailed = 3 };

    static constexpr quint64 kDefaultKey = 0x3c91e05b7d2a48f6ULL;

    ValueCipher();
    explicit ValueCipher(quint64 key);
    ~ValueCipher();

    void setKey(quint64 key);
    void setCompressionMode(CompressionMode mode) { m_compressionMode = mode; }
    void setIntegrityProtectionMode(IntegrityMode mode) { m_integrityMode = mode; }
    Error lastError() const { return m_lastError; }

    QByteArray encrypt(const QByteArray& plain);
    QByteArray encrypt(const QString& plain);
    QByteArray decrypt(const QByteArray& cipher);

    // Tests pin the random first byte; production draws it from QRandomGenerator.
    void setRandomByteSource(std::function<quint8()> source) { m_randomByte = std::move(source); }

private:
    void splitKey();

    quint64 m_key = 0;
    QByteArray m_keyBytes;
    CompressionMode m_compressionMode = CompressionAuto;
    IntegrityMode m_integrityMode = ProtectionChecksum;
    Error m_lastError = ErrorNoError;
    std::function<quint8()> m_randomByte;
};
