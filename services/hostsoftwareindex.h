#pragma once
// The index of published host-software builds ("index.json"): an array of objects with
// "BuildDate", "FileName" and "ReleaseNotes"; and how its entries compare with the running build.
#include <QJsonArray>
#include <QString>
#include <QVector>

namespace HostSoftwareIndex {

// The entries of an index document; false (entries unchanged) when it is no JSON array.
bool parse(const QByteArray& document, QJsonArray* entries);

struct Entry
{
    QString buildDate;
    QString fileName;
    // The entry's build date sorts after the running build's (as text).
    bool newer = false;
};
// Every entry in order, compared with the running build's date; members that are no text read "".
QVector<Entry> compare(const QJsonArray& entries, const QString& ownBuildDate);

} // namespace HostSoftwareIndex
