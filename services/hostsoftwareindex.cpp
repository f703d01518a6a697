/*
 * Turns the downloaded index into entries and marks each one that is newer than the running build.
 */
#include "hostsoftwareindex.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace HostSoftwareIndex {

bool parse(const QByteArray& document, QJsonArray* entries)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isArray())
        return false;
    *entries = parsed.array();
    return true;
}

QVector<Entry> compare(const QJsonArray& entries, const QString& ownBuildDate)
{
    QVector<Entry> result;
    result.reserve(entries.size());
    for (const QJsonValue& value : entries) {
        const QJsonObject object = value.toObject();
        Entry entry;
        entry.buildDate = object.value(QStringLiteral("BuildDate")).toString();
        entry.fileName = object.value(QStringLiteral("FileName")).toString();
        // Compares character by character: "09" sorts before "10", but "9" after it, so dates need
        // a fixed-width, year-first form. An entry without a date reads "" and is never newer.
        entry.newer = ownBuildDate < entry.buildDate;
        result.append(entry);
    }
    return result;
}

} // namespace HostSoftwareIndex
