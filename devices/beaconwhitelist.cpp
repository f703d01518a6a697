/*
 * Keeps a list of tag addresses in memory and mirrors it in a JSON file, an array of objects that
 * each hold one address. load() replaces the list with the file's content, while addEntry() and
 * removeEntry() change the list and write the whole file again through save(). The path is worked
 * out anew on each use, so it follows the storage folder that Helper currently names.
 */
#include "beaconwhitelist.h"

#include "helper.h"
#include "logcategories.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {
const QString kMacAddressKey = QStringLiteral("MacAddress");
}

BeaconWhiteList::BeaconWhiteList(QObject* parent)
    : QObject(parent)
{
}

QString BeaconWhiteList::fileName() const
{
    // The file name is appended without a separator, so the folder text has to end in one.
    const QString folder = Helper::instance().getJsonStoragePath();
    return folder.isEmpty() ? QString() : folder + QLatin1String(kFileName);
}

bool BeaconWhiteList::load()
{
    // Cleared before anything can fail: after a load that returns false the list is empty and does
    // not hold the previous entries.
    m_entries.clear();
    const QString path = fileName();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qCWarning(vnData) << "Failed to open " + path + " for reading.";
        return false;
    }
    // Checked before readAll() so that a huge file is not pulled into memory; a file of exactly
    // kMaxFileSize bytes is still read.
    if (file.size() > kMaxFileSize) {
        qCWarning(vnData) << "Beacon white list" << path << "is larger than" << kMaxFileSize
                          << "bytes and was not read";
        return false;
    }
    const QByteArray content = file.readAll();
    file.close();

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(vnData) << "Beacon white list" << path << "is not valid JSON:" << error.errorString();
        return false;
    }
    if (!document.isArray()) {
        qCWarning(vnData) << "Beacon white list" << path << "does not hold a JSON array";
        return false;
    }
    const QJsonArray array = document.array();
    for (const QJsonValue& element : array)
        m_entries.append(element.toObject().value(kMacAddressKey).toString());
    return true;
}

bool BeaconWhiteList::save()
{
    const QString path = fileName();
    if (path.isEmpty()) {
        qCWarning(vnData) << "No storage session: the beacon white list was not saved.";
        return false;
    }
    QJsonArray array;
    for (const QString& entry : qAsConst(m_entries))
        array.append(QJsonObject { { kMacAddressKey, entry } });

    // QSaveFile does not create missing folders, so the folder has to exist before the file is
    // opened.
    Helper::instance().AssureDirectoryExists(Helper::instance().getJsonStoragePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(vnData) << "Failed to open " + path + " for writing.";
        return false;
    }
    // The result of write() needs no check here, since commit() fails after a write error and the
    // former file then stays in place.
    file.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qCWarning(vnData) << "Failed to write" << path << ":" << file.errorString();
        return false;
    }
    return true;
}

void BeaconWhiteList::addEntry(const QString& EntryToAdd)
{
    // Case counts: "aa:bb" and "AA:BB" are two entries.
    if (!m_entries.contains(EntryToAdd, Qt::CaseSensitive))
        m_entries.append(EntryToAdd);
    save();
}

void BeaconWhiteList::removeEntry(const QString& EntryToRemove)
{
    // Takes out the first match only; a duplicate that came from the file stays.
    m_entries.removeOne(EntryToRemove);
    save();
}
