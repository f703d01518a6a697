#pragma once
// Builds expected stored bytes by hand (big-endian, Qt 5.12 data-stream layout), so fixtures never
// depend on the production stream operators.
#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstring>

class ByteBuilder
{
public:
    // QVariant type ids as they appear in a stream.
    enum VariantType : quint32 { VarBool = 1, VarInt = 2, VarUInt = 3, VarLongLong = 4, VarDouble = 6,
                                 VarMap = 8, VarList = 9, VarString = 10, VarStringList = 11,
                                 VarByteArray = 12 };

    ByteBuilder& u8(quint8 v) { m_data.append(char(v)); return *this; }
    ByteBuilder& i8(qint8 v) { return u8(quint8(v)); }
    ByteBuilder& boolean(bool v) { return u8(v ? 1 : 0); }
    ByteBuilder& u16(quint16 v) { return put(v); }
    ByteBuilder& i16(qint16 v) { return put(quint16(v)); }
    ByteBuilder& u32(quint32 v) { return put(v); }
    ByteBuilder& i32(qint32 v) { return put(quint32(v)); }
    ByteBuilder& u64(quint64 v) { return put(v); }
    ByteBuilder& i64(qint64 v) { return put(quint64(v)); }
    ByteBuilder& f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        return put(bits);
    }
    // QString: byte length (0xFFFFFFFF for a null string), then UTF-16 big-endian.
    ByteBuilder& str(const QString& s)
    {
        if (s.isNull())
            return u32(0xFFFFFFFFu);
        u32(quint32(s.size() * 2));
        for (QChar c : s)
            u16(c.unicode());
        return *this;
    }
    // QByteArray: length, then the bytes.
    ByteBuilder& bytes(const QByteArray& b)
    {
        if (b.isNull())
            return u32(0xFFFFFFFFu);
        u32(quint32(b.size()));
        return raw(b);
    }
    ByteBuilder& raw(const QByteArray& b) { m_data.append(b); return *this; }
    // Start of a QVariant: type id and null flag; the value follows.
    ByteBuilder& variant(quint32 type) { return u32(type).u8(0); }

    QByteArray data() const { return m_data; }
    int size() const { return m_data.size(); }

private:
    template <typename T>
    ByteBuilder& put(T v)
    {
        const T be = qToBigEndian(v);
        m_data.append(reinterpret_cast<const char*>(&be), int(sizeof be));
        return *this;
    }

    QByteArray m_data;
};
