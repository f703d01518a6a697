#include "webdaventry.h"

#include <QLocale>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// "yyyy-MM-dd hh:mm" as the date-time's own formatting writes it, written directly where that is
// plain ASCII digits of a four-digit year.
QString minuteText(const QDateTime& time)
{
    if (!time.isValid())
        return QString();
    const QDate date = time.date();
    const QTime clock = time.time();
    if (date.year() < 1000 || date.year() > 9999 || QLocale::system().zeroDigit() != QLatin1Char('0'))
        return time.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    char text[17];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", date.year(), date.month(), date.day(), clock.hour(),
                  clock.minute());
    return QString::fromLatin1(text, 16);
}

}

WebdavEntry::WebdavEntry(bool isDirectory, const QString& path, const QString& name, const QString& extension,
                         const QDateTime& lastModified, quint64 size, bool sizeKnown)
    : m_isDirectory(isDirectory)
    , m_path(path)
    , m_name(name)
    , m_extension(extension)
    , m_lastModified(lastModified)
    , m_lastModifiedText(minuteText(lastModified))
    , m_size(size)
    , m_sizeKnown(sizeKnown)
{
}

namespace {

// A position at or beyond the end reads as the null character.
QChar charAt(const QString& s, int pos)
{
    return pos < s.size() ? s.at(pos) : QChar();
}

// The locale's order of two characters: negative, zero or positive.
int localeOrder(QChar c1, QChar c2)
{
    if (c1 == c2)
        return 0;
    return QString::localeAwareCompare(QString(c1), QString(c2));
}

// localeOrder, asked of the locale once per pair of ASCII characters: for sorting many names.
class RememberedLocaleOrder
{
public:
    RememberedLocaleOrder() { std::memset(m_order, kUnknown, sizeof m_order); }

    int operator()(QChar c1, QChar c2)
    {
        const ushort u1 = c1.unicode();
        const ushort u2 = c2.unicode();
        if (u1 == u2)
            return 0;
        if (u1 >= kAscii || u2 >= kAscii)
            return localeOrder(c1, c2);
        qint8& order = m_order[u1][u2];
        if (order == kUnknown) {
            const int found = localeOrder(c1, c2);
            order = found < 0 ? -1 : (found > 0 ? 1 : 0);
        }
        return order;
    }

private:
    static constexpr int kAscii = 128;
    static constexpr qint8 kUnknown = 2;
    qint8 m_order[kAscii][kAscii];
};

template<typename Order>
int naturalCompare(const QString& s1, const QString& s2, Qt::CaseSensitivity cs, Order& charOrder)
{
    int p1 = 0;
    int p2 = 0;
    while (p1 <= s1.size() && p2 <= s2.size()) {
        QChar c1 = charAt(s1, p1);
        QChar c2 = charAt(s2, p2);
        while (c1.isSpace())
            c1 = charAt(s1, ++p1);
        while (c2.isSpace())
            c2 = charAt(s2, ++p2);

        if (c1.isDigit() && c2.isDigit()) {
            while (c1.digitValue() == 0)
                c1 = charAt(s1, ++p1);
            while (c2.digitValue() == 0)
                c2 = charAt(s2, ++p2);
            // The longer digit run is the larger number; between runs of one length the first
            // differing digit decides.
            int sign = 0;
            int w1 = p1;
            int w2 = p2;
            while (w1 <= s1.size() && w2 <= s2.size()) {
                const bool d1 = charAt(s1, w1).isDigit();
                const bool d2 = charAt(s2, w2).isDigit();
                if (!d1 && !d2)
                    break;
                if (!d1)
                    return -1;
                if (!d2)
                    return 1;
                if (sign == 0 && charAt(s1, w1) != charAt(s2, w2))
                    sign = charAt(s1, w1).unicode() < charAt(s2, w2).unicode() ? -1 : 1;
                ++w1;
                ++w2;
            }
            if (sign != 0)
                return sign;
        }

        if (cs == Qt::CaseInsensitive) {
            if (!c1.isLower())
                c1 = c1.toLower();
            if (!c2.isLower())
                c2 = c2.toLower();
        }
        const int order = charOrder(c1, c2);
        if (order < 0)
            return -1;
        if (order > 0)
            return 1;
        ++p1;
        ++p2;
    }
    return QString::compare(s1, s2, cs);
}

}

bool WebdavEntry::operator<(const WebdavEntry& other) const
{
    if (m_isDirectory != other.m_isDirectory)
        return m_isDirectory;
    return naturalOrderCompare(m_name.toLower(), other.m_name.toLower(), Qt::CaseInsensitive) < 0;
}

void WebdavEntry::sort(QList<WebdavEntry>& entries)
{
    struct Key
    {
        bool isDirectory;
        QString name;
        int index;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(entries.size()));
    for (int i = 0; i < entries.size(); ++i)
        keys.push_back({ entries.at(i).m_isDirectory, entries.at(i).m_name.toLower(), i });
    RememberedLocaleOrder charOrder;
    // The comparisons of operator<, on the same sequence: the same order results.
    std::sort(keys.begin(), keys.end(), [&charOrder](const Key& a, const Key& b) {
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        return naturalCompare(a.name, b.name, Qt::CaseInsensitive, charOrder) < 0;
    });
    // The entries move into that order by swaps, without copies: at[p] is the entry (by its first
    // index) now at p, pos[i] where entry i now is.
    std::vector<int> at(keys.size());
    std::vector<int> pos(keys.size());
    std::iota(at.begin(), at.end(), 0);
    std::iota(pos.begin(), pos.end(), 0);
    for (int k = 0; k < int(keys.size()); ++k) {
        const int wanted = keys[size_t(k)].index;
        const int p = pos[size_t(wanted)];
        if (p == k)
            continue;
        entries.swapItemsAt(k, p);
        const int displaced = at[size_t(k)];
        at[size_t(p)] = displaced;
        pos[size_t(displaced)] = p;
        at[size_t(k)] = wanted;
        pos[size_t(wanted)] = k;
    }
}

int naturalOrderCompare(const QString& s1, const QString& s2, Qt::CaseSensitivity cs)
{
    auto charOrder = localeOrder;
    return naturalCompare(s1, s2, cs, charOrder);
}
