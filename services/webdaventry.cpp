#include "webdaventry.h"

WebdavEntry::WebdavEntry(bool isDirectory, const QString& path, const QString& name, const QString& extension,
                         const QDateTime& lastModified, quint64 size)
    : m_isDirectory(isDirectory)
    , m_path(path)
    , m_name(name)
    , m_extension(extension)
    , m_lastModified(lastModified)
    , m_lastModifiedText(lastModified.isValid() ? lastModified.toString(QStringLiteral("yyyy-MM-dd hh:mm")) : QString())
    , m_size(size)
{
}

bool WebdavEntry::operator<(const WebdavEntry& other) const
{
    if (m_isDirectory != other.m_isDirectory)
        return m_isDirectory;
    return naturalOrderCompare(m_name.toLower(), other.m_name.toLower(), Qt::CaseInsensitive) < 0;
}

namespace {

// A position at or beyond the end reads as the null character.
QChar charAt(const QString& s, int pos)
{
    return pos < s.size() ? s.at(pos) : QChar();
}

}

int naturalOrderCompare(const QString& s1, const QString& s2, Qt::CaseSensitivity cs)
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
        const int order = QString::localeAwareCompare(QString(c1), QString(c2));
        if (order < 0)
            return -1;
        if (order > 0)
            return 1;
        ++p1;
        ++p2;
    }
    return QString::compare(s1, s2, cs);
}
