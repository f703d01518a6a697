// A new download of a sensor's data into a measurement that holds them already: the stored data are
// set aside until the download has ended well, and come back when it fails.
#include "measurement.h"

#include "helper.h"
#include "logcategories.h"
#include "storagepaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Moves a file or folder to `to` (anything already there goes first); true when nothing was there.
bool moveAside(const QString& from, const QString& to)
{
    if (!QFileInfo::exists(from))
        return true;
    if (QFileInfo(to).isDir())
        QDir(to).removeRecursively();
    else if (QFileInfo::exists(to))
        QFile::remove(to);
    return QDir().rename(from, to);
}

void removePath(const QString& path)
{
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else if (QFileInfo::exists(path))
        QFile::remove(path);
}

}

QString Measurement::sensorFolderOf(quint64 serial) const
{
    return StoragePaths::sensorFolder(getId(), serial);
}

QString Measurement::trackListFileOf(quint64 serial) const
{
    const QString folder = StoragePaths::measurementFolder(getId());
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + StoragePaths::trackListName(getId(), serial) + QStringLiteral(".pwt");
}

QString Measurement::asideName(const QString& path)
{
    return path + QStringLiteral(".aside");
}

bool Measurement::setAsideDataForDevice(quint64 serial)
{
    if (serial == 0)
        return false;
    if (m_setAside.contains(serial)) {
        // What a cancelled download left is no good copy: the one aside stays.
        clearDataForDevice(serial);
        return true;
    }
    SetAside aside;
    aside.wasUploaded = isDeviceUploaded(serial);
    aside.hadAddresses = m_startAddresses.contains(serial);
    aside.startAddress = m_startAddresses.value(serial);
    aside.stopAddress = m_stopAddresses.value(serial);
    // Nothing is written into the folder behind the move.
    removeDeviceTrackList(serial);
    const QString folder = sensorFolderOf(serial);
    const QString list = trackListFileOf(serial);
    if (!folder.isEmpty() && !list.isEmpty() && isInsideStorageRoot(folder)) {
        aside.hadFiles = QFileInfo::exists(folder) || QFileInfo::exists(list);
        if (!moveAside(folder, asideName(folder)) || !moveAside(list, asideName(list))) {
            qCWarning(vnData).noquote() << "Stored data of device " + Helper::toHex(serial)
                    + " could not be set aside in " + folder;
            // Whatever moved goes back.
            moveAside(asideName(folder), folder);
            getDeviceTrackList(serial);
            return false;
        }
    }
    m_setAside.insert(serial, aside);
    clearDataForDevice(serial);
    return true;
}

bool Measurement::restoreDataForDevice(quint64 serial)
{
    const auto it = m_setAside.find(serial);
    if (it == m_setAside.end())
        return false;
    const SetAside aside = *it;
    m_setAside.erase(it);
    clearDataForDevice(serial);
    if (aside.hadFiles) {
        const QString folder = sensorFolderOf(serial);
        const QString list = trackListFileOf(serial);
        if (!moveAside(asideName(folder), folder) || !moveAside(asideName(list), list))
            qCWarning(vnData).noquote() << "Stored data of device " + Helper::toHex(serial)
                    + " could not be put back from " + asideName(folder);
    }
    changeRecord([&] {
        if (aside.wasUploaded)
            m_uploadedDevices.insert(serial);
        if (aside.hadAddresses) {
            m_startAddresses.insert(serial, aside.startAddress);
            m_stopAddresses.insert(serial, aside.stopAddress);
        }
    });
    emit persistentChanged(this);
    if (aside.hadFiles)
        getDeviceTrackList(serial);
    return true;
}

void Measurement::dropSetAsideData(quint64 serial)
{
    if (!m_setAside.remove(serial))
        return;
    const QString folder = sensorFolderOf(serial);
    if (folder.isEmpty() || !isInsideStorageRoot(folder))
        return;
    removePath(asideName(folder));
    removePath(asideName(trackListFileOf(serial)));
}

void Measurement::restoreLeftAsideData()
{
    for (quint64 serial : getDeviceSerials()) {
        const QString list = trackListFileOf(serial);
        const QString folder = sensorFolderOf(serial);
        if (m_setAside.contains(serial) || list.isEmpty() || !QFileInfo::exists(asideName(list))
            || !isInsideStorageRoot(folder))
            continue;
        qCWarning(vnData).noquote() << "Download of device " + Helper::toHex(serial)
                + " did not end; its earlier data come back";
        removeDeviceTrackList(serial);
        removePath(folder);
        removePath(list);
        if (!moveAside(asideName(folder), folder) || !moveAside(asideName(list), list))
            continue;
        changeRecord([&] { m_uploadedDevices.insert(serial); });
        emit persistentChanged(this);
    }
}
