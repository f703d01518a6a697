#include "csvfields.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Room for the longest fixed-point double: 309 digits, a sign, the point and up to 255 decimals.
constexpr int kNumberRoom = 640;

// True when value lies exactly halfway between two numbers of `decimals` digits: value * 2 * 10^d
// is then an odd integer, which for a binary value means value * 2^(d+1) is one.
bool isExactHalf(double value, int decimals)
{
    const double scaled = std::ldexp(value, decimals + 1);
    return std::isfinite(scaled) && scaled == std::trunc(scaled) && std::fmod(scaled, 2.0) != 0.0;
}

// Powers of ten up to the most decimals of the short way below.
constexpr int kShortDecimals = 9;
constexpr double kScales[kShortDecimals + 1] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9 };
constexpr quint64 kWholeScales[kShortDecimals + 1] = { 1,         10,         100,         1000,     10000,
                                                       100000ull, 1000000ull, 10000000ull, 100000000ull,
                                                       1000000000ull };

// The short way for the common field: |value| * 10^decimals below 2^40 is computed within 2^-14 of
// its exact value, so unless it lies that close to halfway between two whole numbers, rounding it
// gives the digits that rounding the exact value gives. Writes value into buf and returns the
// length, or 0 where the long way must decide.
int formatFixedShort(char* buf, double value, int decimals)
{
    if (decimals > kShortDecimals)
        return 0;
    const double scaled = std::fabs(value) * kScales[decimals];
    if (!(scaled < 1099511627776.0))
        return 0;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1.0 / 1024)
        return 0;
    const quint64 rounded = quint64(whole) + (fraction > 0.5 ? 1 : 0);
    char* out = buf;
    if (value < 0)
        *out++ = '-';
    out = std::to_chars(out, buf + kNumberRoom, rounded / kWholeScales[decimals]).ptr;
    if (decimals > 0) {
        *out++ = '.';
        quint64 rest = rounded % kWholeScales[decimals];
        for (int i = decimals; i-- > 0; rest /= 10)
            out[i] = char('0' + rest % 10);
        out += decimals;
    }
    return int(out - buf);
}

// Writes value into buf and returns the length.
int formatFixed(char* buf, double value, int decimals)
{
    if (std::isnan(value)) {
        std::memcpy(buf, "nan", 3);
        return 3;
    }
    if (value == 0.0)
        value = 0.0; // no "-0.0000"
    if (const int length = formatFixedShort(buf, value, decimals))
        return length;
    if (!isExactHalf(value, decimals))
        return int(std::to_chars(buf, buf + kNumberRoom, value, std::chars_format::fixed, decimals).ptr - buf);
    // to_chars rounds an exact half to even; the digits to one more place are exact and end in 5:
    // drop it and round the rest away from zero.
    int length = int(std::to_chars(buf, buf + kNumberRoom, value, std::chars_format::fixed, decimals + 1).ptr - buf);
    length -= decimals == 0 ? 2 : 1;
    int i = length - 1;
    for (; i >= 0 && buf[i] != '-'; --i) {
        if (buf[i] == '.')
            continue;
        if (buf[i] != '9') {
            ++buf[i];
            return length;
        }
        buf[i] = '0';
    }
    const int first = i + 1; // every digit carried: one more in front
    std::memmove(buf + first + 1, buf + first, size_t(length - first));
    buf[first] = '1';
    return length + 1;
}

void appendPadded(QByteArray& out, const char* text, int length, int width)
{
    const bool negative = length > 0 && text[0] == '-';
    if (negative) {
        out.append('-');
        ++text;
        --length;
        --width;
    }
    if (width > length)
        out.append(width - length, '0');
    out.append(text, length);
}

} // namespace

namespace CsvFields {

void appendFixed(QByteArray& out, double value, int decimals)
{
    char buf[kNumberRoom];
    out.append(buf, formatFixed(buf, value, decimals));
}

void appendFixedPadded(QByteArray& out, double value, int decimals, int width)
{
    char buf[kNumberRoom];
    appendPadded(out, buf, formatFixed(buf, value, decimals), width);
}

void appendInteger(QByteArray& out, qint64 value)
{
    char buf[24];
    out.append(buf, int(std::to_chars(buf, buf + sizeof buf, value).ptr - buf));
}

void appendIntegerPadded(QByteArray& out, qint64 value, int width)
{
    char buf[24];
    appendPadded(out, buf, int(std::to_chars(buf, buf + sizeof buf, value).ptr - buf), width);
}

void appendQuoted(QByteArray& out, const QString& text)
{
    out.append('"');
    QByteArray utf8 = text.toUtf8();
    utf8.replace('"', QByteArrayLiteral("\"\""));
    out.append(utf8);
    out.append('"');
}

} // namespace CsvFields
