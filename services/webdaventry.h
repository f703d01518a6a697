#pragma once
// One file or folder of a WebDAV folder listing, ordered directories first and by natural name order.
#include <QDateTime>
#include <QList>
#include <QString>
#include <Qt>

class WebdavEntry
{
public:
    WebdavEntry() = default;
    WebdavEntry(bool isDirectory, const QString& path, const QString& name, const QString& extension,
                const QDateTime& lastModified, quint64 size, bool sizeKnown = true);

    bool isDirectory() const { return m_isDirectory; }
    // Below the client's root path; a directory's path ends with "/".
    QString path() const { return m_path; }
    // The last segment of the path; "/" for the root itself.
    QString name() const { return m_name; }
    // A file's text after the last "." of its name, upper case; empty for directories.
    QString extension() const { return m_extension; }
    QDateTime lastModified() const { return m_lastModified; }
    // lastModified as "yyyy-MM-dd hh:mm", empty when unknown.
    QString lastModifiedText() const { return m_lastModifiedText; }
    // 0 when the listing did not tell it (sizeKnown() false).
    quint64 size() const { return m_size; }
    bool sizeKnown() const { return m_sizeKnown; }

    bool operator<(const WebdavEntry& other) const;
    // Sorts as operator< orders, with each name lowered once and the locale asked once per pair
    // of characters: for listings of many entries.
    static void sort(QList<WebdavEntry>& entries);

private:
    bool m_isDirectory = false;
    QString m_path;
    QString m_name;
    QString m_extension;
    QDateTime m_lastModified;
    QString m_lastModifiedText;
    quint64 m_size = 0;
    bool m_sizeKnown = false;
};

// Compares texts so that digit runs count as numbers ("file2" before "file10"); white space is
// skipped. Negative, zero or positive.
int naturalOrderCompare(const QString& s1, const QString& s2, Qt::CaseSensitivity cs);
