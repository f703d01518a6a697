// A new download of a sensor's data into a measurement that holds them already: the stored data are
// set aside until the download has ended well, and come back when it fails. What is aside is kept
// per stored measurement (StoredUses), so that every object read of it knows.
#include "measurement.h"

#include "helper.h"
#include "logcategories.h"
#include "objectreplacement.h"
#include "storagepaths.h"
#include "storeduses.h"
#include "unlistedtracks.h"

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
    const QString trackList = StoragePaths::trackListName(measurementId, serial) + QStringLiteral(".pwt");
    auto replacement = std::make_unique<ObjectReplacement>(
            folder, QStringList { QFileInfo(StoragePaths::sensorFolder(measurementId, serial)).fileName(), trackList });
    // The set-aside is the download's claim on the measurement: others may read it meanwhile.
    replacement->claimUnder(StoredUses::keyOf(measurementId));
    // The earlier layout wrote the track list with the header page, and removed the sensor folder's
    // aside entry first when it dropped a finished set-aside.
    replacement->keepUnmarkedAsideUnless(trackList);
    return replacement;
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

bool Measurement::setAsideDataForDevice(quint64 serial, QString* refusal)
{
    if (serial == 0)
        return false;
    const QString key = StoredUses::keyOf(getId());
    if (StoredUses::isAside(key, serial)) {
        // What a cancelled download left is no good copy: the one aside stays.
        clearDataForDevice(serial);
        return true;
    }
    StoredUses::Aside aside;
    aside.wasUploaded = isDeviceUploaded(serial);
    aside.hadAddresses = m_startAddresses.contains(serial);
    aside.startAddress = m_startAddresses.value(serial);
    aside.stopAddress = m_stopAddresses.value(serial);
    // Nothing is written into the folder behind the move. The sensor's list goes only once the
    // claim is held: a refused one (a processing or a plot reads the sensor's data) leaves the
    // list its reader uses.
    bool listRemoved = false;
    const auto removeList = [&] {
        removeDeviceTrackList(serial);
        listRemoved = true;
    };
    if (const auto replacement = deviceDataReplacement(getId(), serial)) {
        aside.hadFiles = QFileInfo::exists(sensorFolderOf(serial)) || QFileInfo::exists(trackListFileOf(serial));
        // Claimed and recorded in one step with the files' marker: no replacement comes between.
        if (!replacement->setAside(serial, aside, removeList)) {
            if (refusal)
                *refusal = replacement->refusal();
            qCWarning(vnData).noquote() << "Stored data of device " + Helper::toHex(serial)
                    + " could not be set aside in " + sensorFolderOf(serial);
            if (listRemoved)
                getDeviceTrackList(serial);
            return false;
        }
    } else {
        StoredClaim claim = StoredUses::claim(StoredUses::Kind::SetAside, key, QString(), nullptr, serial, aside);
        if (!claim.isHeld()) {
            if (refusal)
                *refusal = claim.refusal();
            return false;
        }
        removeList();
        claim.keepAside();
    }
    clearDataForDevice(serial);
    return true;
}

bool Measurement::restoreDataForDevice(quint64 serial)
{
    const QString key = StoredUses::keyOf(getId());
    // Taken by one caller only: a download's end and a cancel may both come for it.
    if (!StoredUses::beginTake(key, serial))
        return false;
    // The set-aside holds the measurement until the old files are back: no store copy or delete
    // comes between their steps.
    clearDataForDevice(serial);
    const auto replacement = deviceDataReplacement(getId(), serial);
    if (replacement && !replacement->restore())
        qCWarning(vnData).noquote() << "Stored data of device " + Helper::toHex(serial)
                + " could not be put back from " + asideName(sensorFolderOf(serial));
    StoredUses::Aside aside;
    if (!StoredUses::takeAside(key, serial, &aside))
        return false;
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
    const QString key = StoredUses::keyOf(getId());
    if (!StoredUses::beginTake(key, serial))
        return;
    // Held until the old files are gone, as for restoreDataForDevice().
    const auto replacement = deviceDataReplacement(getId(), serial);
    if (replacement && !replacement->dropAside())
        qCWarning(vnData).noquote() << "Stored data of device " + Helper::toHex(serial) + " set aside in "
                + asideName(sensorFolderOf(serial)) + " could not be removed";
    StoredUses::takeAside(key, serial, nullptr);
}

void Measurement::letGoOfSetAside(quint64 measurementId, quint64 serial)
{
    const QString key = StoredUses::keyOf(measurementId);
    if (!StoredUses::beginTake(key, serial) || !StoredUses::takeAside(key, serial, nullptr))
        return;
    if (const auto replacement = deviceDataReplacement(measurementId, serial))
        replacement->letGo();
}

void Measurement::restoreLeftAsideData()
{
    const QString key = StoredUses::keyOf(getId());
    // What an earlier process left unlisted goes once, before anything of this one writes tracks.
    const bool firstLook = UnlistedTracks::firstLook(key) && StoredUses::held(key, StoredUses::Kind::Write) == 0;
    for (quint64 serial : getDeviceSerials()) {
        // A download of this process runs: nothing of it is left.
        if (StoredUses::isAside(key, serial))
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
    if (firstLook)
        removeUnlistedTracks();
}

void Measurement::removeLeftUnlistedTracks()
{
    const QString key = StoredUses::keyOf(getId());
    for (quint64 serial : getDeviceSerials()) {
        const auto replacement = deviceDataReplacement(getId(), serial);
        if (replacement && replacement->hasLeftovers())
            return;
    }
    if (!UnlistedTracks::firstLook(key))
        return;
    // Off the screens' thread a processing may start meanwhile: it waits until the files are
    // looked at, and one that writes already leaves them as they are.
    const StoredClaim claim = StoredUses::claim(StoredUses::Kind::Recover, key);
    if (claim.isHeld() && StoredUses::held(key, StoredUses::Kind::Write) == 0)
        removeUnlistedTracks();
}

void Measurement::removeUnlistedTracks()
{
    const QString key = StoredUses::keyOf(getId());
    for (quint64 serial : getDeviceSerials()) {
        if (!StoredUses::isAside(key, serial))
            UnlistedTracks::remove(getId(), serial);
    }
}
