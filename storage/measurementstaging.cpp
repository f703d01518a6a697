// A new download of a sensor's data into a measurement that holds them already: the stored data are
// set aside until the download has ended well, and come back when it fails.
#include "measurement.h"

#include "helper.h"
#include "logcategories.h"
#include "objectreplacement.h"
#include "storagepaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

// The sensor's folder and track-list record in the measurement's folder, as one set of files to
// replace; null without a session or for serial 0.
std::unique_ptr<ObjectReplacement> deviceDataReplacement(quint64 measurementId, quint64 serial)
{
    const QString folder = StoragePaths::measurementFolder(measurementId);
    if (serial == 0 || folder.isEmpty() || !Storable::isInsideStorageRoot(folder))
        return nullptr;
    return std::make_unique<ObjectReplacement>(
            folder, QStringList { QFileInfo(StoragePaths::sensorFolder(measurementId, serial)).fileName(),
                                  StoragePaths::trackListName(measurementId, serial) + QStringLiteral(".pwt") });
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
    return path + ObjectReplacement::asideSuffix();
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
    if (const auto replacement = deviceDataReplacement(getId(), serial)) {
        aside.hadFiles = QFileInfo::exists(sensorFolderOf(serial)) || QFileInfo::exists(trackListFileOf(serial));
        if (!replacement->setAside()) {
            qCWarning(vnData).noquote() << "Stored data of device " + Helper::toHex(serial)
                    + " could not be set aside in " + sensorFolderOf(serial);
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
    const auto replacement = deviceDataReplacement(getId(), serial);
    if (replacement && !replacement->restore())
        qCWarning(vnData).noquote() << "Stored data of device " + Helper::toHex(serial)
                + " could not be put back from " + asideName(sensorFolderOf(serial));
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
    const auto replacement = deviceDataReplacement(getId(), serial);
    if (replacement && !replacement->dropAside())
        qCWarning(vnData).noquote() << "Stored data of device " + Helper::toHex(serial) + " set aside in "
                + asideName(sensorFolderOf(serial)) + " could not be removed";
}

void Measurement::restoreLeftAsideData()
{
    for (quint64 serial : getDeviceSerials()) {
        if (m_setAside.contains(serial))
            continue;
        const auto replacement = deviceDataReplacement(getId(), serial);
        if (!replacement || replacement->recover() != ObjectReplacement::Recovery::OldBack)
            continue;
        qCWarning(vnData).noquote() << "Download of device " + Helper::toHex(serial)
                + " did not end; its earlier data came back";
        removeDeviceTrackList(serial);
        if (!QFileInfo::exists(trackListFileOf(serial)))
            continue;
        changeRecord([&] { m_uploadedDevices.insert(serial); });
        emit persistentChanged(this);
    }
}
