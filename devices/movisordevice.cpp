/*
 * Turns a sensor's record into a stream and back, and signals changes of its fields. Reading fills
 * local variables first and touches the object only once the whole record has been read; loading
 * from disk then announces the object, while a kit's copy is handed back silently. Serial, label
 * and firmware are mirrored in a map behind Helper, so the methods that change them publish them
 * again. Serial and address form the file name, so their setters also move the file. Serial 0
 * means no sensor yet: no file and no map entry.
 */
#include "movisordevice.h"

#include "helper.h"
#include "logcategories.h"
#include "streamcheck.h"
#include "texttables.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QStringListModel>
#include <QTimeZone>

namespace {

// Stored versions from which each field of the record is present.
constexpr qint64 kFirmwareSince = 20161101;
// These values do not rise in stream order: the firmware texts come before the label although
// their version is higher. A record of version 20161030 holds the label and the first spare text,
// but no firmware.
constexpr qint64 kLabelSince = 20161026;
constexpr qint64 kSpareText1Since = 20161028;
constexpr qint64 kSpareText2Since = 20161102;
constexpr qint64 kDecaSince = 20161115;
constexpr qint64 kPlacementSince = 20170501;
constexpr qint64 kChangeTimeSince = 20190107;

// Written in place of m_retiredText to keep that slot in the stream filled; the text read from a
// record is never written back.
const QString kRetiredText = QStringLiteral("please recycle");

// The UWB role is taken from the feature word only in the positioning edition.
constexpr quint8 kPositioningEdition = 2;
constexpr quint64 kFeatureAnchor = quint64(1) << 27;
constexpr quint64 kFeatureTimeMaster = quint64(1) << 28;

// Flash pages of two luns: 2 * 4096 blocks of 64 pages.
constexpr quint64 kFlashPages = 0x80000;

// Removes one trailing slash at most: "a/b/" becomes "a/b".
QString folderWithoutSlash(QString folder)
{
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

}

// Leaves the serial at 0; clone(), readFromStream() and readKitCopy() start from such a blank
// object and fill it.
MovisorDevice::MovisorDevice()
    : Storable(nullptr)
{
}

MovisorDevice::MovisorDevice(quint64 serial, QString btAddress)
    : Storable(nullptr)
    , m_btAddress(btAddress)
    , m_serial(serial)
{
    setId(serial);
    // Without a serial the label stays "-" and nothing is published, since the map is keyed by
    // serial.
    if (serial != 0) {
        m_label = defaultLabel(serial);
        publishInfo();
        emit persistentChanged(this);
    }
}

MovisorDevice::~MovisorDevice() = default;

MovisorDevice* MovisorDevice::clone() const
{
    // The caller owns the copy. It is neither published nor announced, and m_keptInKit is not
    // taken over: a copy meant for a kit needs setKeptInKit(true), or it may write a file of its
    // own.
    auto* copy = new MovisorDevice();
    copy->setId(m_id);
    copy->m_usbConnected = m_usbConnected;
    copy->m_btConnected = m_btConnected;
    copy->m_wifiConnected = m_wifiConnected;
    copy->m_btAddress = m_btAddress;
    copy->m_usbPort = m_usbPort;
    copy->m_firmware = m_firmware;
    copy->m_retiredText = m_retiredText;
    copy->m_label = m_label;
    copy->m_spareText1 = m_spareText1;
    copy->m_spareText2 = m_spareText2;
    copy->m_decaNID = m_decaNID;
    copy->m_decaEUI = m_decaEUI;
    copy->m_decaRole = m_decaRole;
    copy->m_position = m_position;
    copy->m_location = m_location;
    copy->m_state = m_state;
    copy->m_serial = m_serial;
    copy->m_batteryVoltage = m_batteryVoltage;
    copy->m_memoryLevel = m_memoryLevel;
    copy->m_wifiQuality = m_wifiQuality;
    copy->m_pingTime = m_pingTime;
    copy->m_isCharging = m_isCharging;
    copy->m_online = m_online;
    copy->m_localChangeTime = m_localChangeTime;
    copy->m_attributes = m_attributes;
    return copy;
}

QString MovisorDevice::deviceTypeLetter(const QString& firmware)
{
    // Index 12 needs at least 13 characters, so a text of exactly 12 still yields an empty string.
    if (firmware.size() <= TypeLetterIndex)
        return QString();
    return firmware.mid(TypeLetterIndex, 1);
}

QString MovisorDevice::defaultLabel(quint64 serial)
{
    return QStringLiteral("Movisor ") + Helper::toHex(serial).right(4);
}

QString MovisorDevice::getLabel() const
{
    // The serial in hexadecimal, not the name the user gave; that one comes from getDeviceLabel().
    return Helper::toHex(m_serial);
}

QString MovisorDevice::generateFileName() const
{
    return Helper::sanitizeName(Helper::toHex(m_serial) + QLatin1Char('_') + m_btAddress);
}

QString MovisorDevice::storagePath() const
{
    return folderWithoutSlash(Helper::instance().getDevicesPath());
}

QString MovisorDevice::getTypeName() const
{
    return QStringLiteral("Device");
}

QString MovisorDevice::getSuffix() const
{
    return QStringLiteral("pwd");
}

QString MovisorDevice::getSubFolder() const
{
    return QStringLiteral("Devices/");
}

bool MovisorDevice::saveToDisk()
{
    // When a serial is set back to 0, this refusal also makes moveRecordFrom() keep the old file.
    if (m_serial == 0 || m_keptInKit)
        return false;
    return Storable::saveToDisk();
}

bool MovisorDevice::eraseFromDisk()
{
    if (m_serial == 0 || m_keptInKit)
        return false;
    return Storable::eraseFromDisk();
}

bool MovisorDevice::takeNewerRecord(const MovisorDevice& record)
{
    // A record with the same time is refused too, so bringing the same one twice changes nothing.
    // With a local time of 10:00, a record of 10:00 returns false and one of 10:01 is taken. An
    // object without a time of its own takes any record that has one.
    if (record.m_serial != m_serial || !record.m_localChangeTime.isValid()
        || (m_localChangeTime.isValid() && record.m_localChangeTime <= m_localChangeTime))
        return false;
    m_label = record.m_label;
    m_spareText1 = record.m_spareText1;
    m_spareText2 = record.m_spareText2;
    m_position = record.m_position;
    m_location = record.m_location;
    m_decaRole = record.m_decaRole;
    m_localChangeTime = record.m_localChangeTime;
    publishInfo();
    // Shown at once; the file holds it already.
    emit volatileChanged(this);
    return true;
}

bool MovisorDevice::readFromStream(QDataStream& stream, bool inPlace, Storable** loaded)
{
    // In place, this object is overwritten; otherwise a new one is filled and passed on to
    // completeRead().
    MovisorDevice* target = inPlace ? this : new MovisorDevice();
    target->setLoadLevel(m_loadLevel);
    // The result can be ignored here because a refused record has also marked the stream corrupt,
    // and completeRead() gets that stream.
    target->readRecord(stream);
    return completeRead(stream, target, inPlace, loaded, [this, target] {
        // Read before the record is announced: its receiver may free it at once (a second record
        // of a listed sensor), while this scan still runs on its pool thread.
        QString address = target->getBtAddress();
        // The number is formed from the bare digits: "00:12:f3:ab:12:cd" is read as 0012f3ab12cd.
        address.remove(QLatin1Char(':'));
        const quint64 number = Helper::hexToQuint64(address);
        const quint64 serial = target->getDeviceSerial();
        emit loadedDeviceFromDisk(target);
        if (number != 0)
            emit foundKnownBluetoothAddress(number, serial);
    });
}

MovisorDevice* MovisorDevice::readKitCopy(QDataStream& stream)
{
    auto* copy = new MovisorDevice();
    // Set before reading, so that the copy is at no moment able to write or erase a file.
    copy->m_keptInKit = true;
    if (!copy->readRecord(stream, false)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

bool MovisorDevice::readRecord(QDataStream& stream, bool publish)
{
    qint64 version = 0;
    qint64 serial = 0;
    stream >> version >> serial;
    QString btAddress;
    QString usbPort;
    if (!StreamCheck::readString(stream, btAddress) || !StreamCheck::readString(stream, usbPort)) {
        qCWarning(vnData) << "Sensor record cut short";
        return StreamCheck::fail(stream);
    }
    // Serial 0 is refused because it stands for a record without a sensor, which saveToDisk()
    // never writes.
    if (version <= 0 || serial == 0) {
        qCWarning(vnData) << "Sensor record refused: version" << version << "serial" << serial;
        return StreamCheck::fail(stream);
    }

    // Each field is present from its own version on; an absent field keeps its current value.
    QString firmware = m_firmware;
    // Locals hold the values until the end, so a record that breaks off halfway leaves the object
    // as it was.
    QString retiredText = m_retiredText;
    QString label = m_label;
    QString spareText1 = m_spareText1;
    QString spareText2 = m_spareText2;
    qint64 decaNID = qint64(m_decaNID);
    qint64 decaEUI = qint64(m_decaEUI);
    qint8 position = qint8(m_position);
    QVector3D location = m_location;
    qint8 retiredByte = 0;
    qint8 decaRole = qint8(m_decaRole);
    QDateTime changeTime = m_localChangeTime;
    bool ok = true;
    if (version >= kFirmwareSince)
        ok = StreamCheck::readString(stream, firmware) && StreamCheck::readString(stream, retiredText);
    // Once a read has failed the position in the stream is unknown, so the later fields are not
    // tried.
    if (ok && version >= kLabelSince)
        ok = StreamCheck::readString(stream, label);
    if (ok && version >= kSpareText1Since)
        ok = StreamCheck::readString(stream, spareText1);
    if (ok && version >= kSpareText2Since)
        ok = StreamCheck::readString(stream, spareText2);
    if (ok && version >= kDecaSince)
        stream >> decaNID >> decaEUI;
    // The retired byte is read only to step over it; without it the role would be taken from the
    // wrong byte.
    if (ok && version >= kPlacementSince)
        stream >> position >> location >> retiredByte >> decaRole;
    if (ok && version >= kChangeTimeSince)
        stream >> changeTime;
    // A time in a zone this system does not know could never be written back.
    if (changeTime.timeSpec() == Qt::TimeZone && !changeTime.timeZone().isValid())
        ok = false;
    // The plain >> reads above return no result of their own, so their failures are caught here
    // through the stream status.
    if (!ok || stream.status() != QDataStream::Ok) {
        qCWarning(vnData) << "Sensor record of" << Helper::toHex(quint64(serial)) << "cut short or corrupt";
        return StreamCheck::fail(stream);
    }

    m_serial = quint64(serial);
    setId(m_serial);
    m_btAddress = btAddress;
    m_usbPort = usbPort;
    m_firmware = firmware;
    m_retiredText = retiredText;
    m_label = label;
    m_spareText1 = spareText1;
    m_spareText2 = spareText2;
    m_decaNID = quint64(decaNID);
    m_decaEUI = quint64(decaEUI);
    // Stored as a signed byte and turned back here: 200 is written as -56 and becomes 200 again.
    m_position = uchar(position);
    m_location = location;
    m_decaRole = uchar(decaRole);
    m_localChangeTime = changeTime;
    if (publish)
        publishInfo();
    return true;
}

void MovisorDevice::writeToStream(QDataStream& stream)
{
    // Order and widths must match readRecord(). All fields are written, so the storage version
    // must not be below kChangeTimeSince, or a reader would skip the last ones. A new field
    // belongs at the end, with its own starting version. The constant text and the zero byte fill
    // the retired slots.
    stream << qint64(Helper::getStorageVersion()) << qint64(m_serial) << m_btAddress << m_usbPort
           << m_firmware << kRetiredText << m_label << m_spareText1 << m_spareText2 << qint64(m_decaNID)
           << qint64(m_decaEUI) << qint8(m_position) << m_location << qint8(0) << qint8(m_decaRole)
           << m_localChangeTime;
}

QString MovisorDevice::getStateString() const
{
    return TextTables::deviceStateToString(m_state);
}

QString MovisorDevice::getBtIdentification() const
{
    // Text shorter than seven characters leaves the second part empty; the initial "-" gives "--".
    return m_btAddress.mid(0, 6).toUpper() + QLatin1Char('-') + m_btAddress.mid(6, 4).toUpper();
}

uchar MovisorDevice::getDecaAddress() const
{
    // For an EUI ending in 0x1234 a tag or time master gets 0x34 and an anchor 0x12. A role
    // outside the three, which a stored byte can hold, gives 0.
    switch (m_decaRole) {
    case ROLE_TAG:
    case ROLE_TIMEMASTER:
        return uchar(m_decaEUI & 0xFF);
    case ROLE_ANCHOR:
        return uchar((m_decaEUI >> 8) & 0xFF);
    default:
        return 0;
    }
}

void MovisorDevice::setBtAddress(QString btAddress)
{
    if (m_btAddress == btAddress)
        return;
    // The file name carries the address.
    const QString oldFile = getAbsoluteFileName();
    m_btAddress = btAddress;
    moveRecordFrom(oldFile);
    emit persistentChanged(this);
}

void MovisorDevice::setDeviceSerial(quint64 serial)
{
    if (m_serial == serial)
        return;
    // With serial 0 no file was ever written, and the empty name makes moveRecordFrom() return at
    // once.
    const QString oldFile = m_serial != 0 ? getAbsoluteFileName() : QString();
    // Must happen before the serial is replaced, or the map would keep an entry for a serial this
    // record no longer has.
    if (m_serial != 0)
        Helper::removeDeviceInfo(m_serial);
    m_serial = serial;
    publishInfo();
    moveRecordFrom(oldFile);
    emit persistentChanged(this);
}

void MovisorDevice::moveRecordFrom(const QString& oldFile)
{
    // The test for equal names matters: without it the record just saved would be the very file
    // removed below.
    if (m_keptInKit || oldFile.isEmpty() || oldFile == getAbsoluteFileName() || !QFileInfo::exists(oldFile))
        return;
    // The new file first (atomically), and only then the old one goes: a failed save or a crash in
    // between never loses the label, location and colour.
    if (!saveToDisk()) {
        qCWarning(vnData).noquote() << "Sensor record kept under its old name, the new one could not be written: "
                + oldFile;
        return;
    }
    // A refused or failed removal is only logged, and both files then remain. The folder is synced
    // only after a removal that worked.
    if (!mayWriteDataFile(oldFile, "erase") || !QFile::remove(oldFile))
        qCWarning(vnData).noquote() << "Old sensor record could not be removed: " + oldFile;
    else
        syncFolder(QFileInfo(oldFile).absolutePath());
}

void MovisorDevice::setFirmware(QString firmware)
{
    if (m_firmware == firmware)
        return;
    m_firmware = firmware;
    publishInfo();
    emit persistentChanged(this);
}

void MovisorDevice::setDeviceLabel(QString label)
{
    // No comparison with the old label, so setting the same text again still signals a change.
    m_label = label;
    publishInfo();
    emit persistentChanged(this);
}

void MovisorDevice::setDevicePosition(uchar position)
{
    m_position = position;
    emit persistentChanged(this);
}

void MovisorDevice::setDecaNID(quint64 decaNID)
{
    if (m_decaNID == decaNID)
        return;
    m_decaNID = decaNID;
    emit persistentChanged(this);
}

void MovisorDevice::setDecaEUI(quint64 decaEUI)
{
    if (m_decaEUI == decaEUI)
        return;
    m_decaEUI = decaEUI;
    emit persistentChanged(this);
}

void MovisorDevice::setDeviceFeatures(quint64 features)
{
    if (m_features == features)
        return;
    m_features = features;
    // The time master bit is tested first, so with both bits set (0x18000000) the role is time
    // master; with neither it is tag. In other editions the role stays as it was loaded or synced.
    if (Helper::instance().getSelectedApp() == kPositioningEdition) {
        uchar role = ROLE_TAG;
        if (features & kFeatureTimeMaster)
            role = ROLE_TIMEMASTER;
        else if (features & kFeatureAnchor)
            role = ROLE_ANCHOR;
        // The role belongs to the stored record and the feature word does not, so the persistent
        // signal is sent only when the role really changes.
        if (role != m_decaRole) {
            m_decaRole = role;
            emit persistentChanged(this);
        }
    }
    emit volatileChanged(this);
}

void MovisorDevice::setDeviceLocation(QVector3D location)
{
    if (m_location.x() == location.x() && m_location.y() == location.y() && m_location.z() == location.z())
        return;
    m_location = location;
    emit volatileChanged(this);
}

void MovisorDevice::setBatteryVoltage(ushort batteryVoltage)
{
    if (m_batteryVoltage == batteryVoltage)
        return;
    m_batteryVoltage = batteryVoltage;
    emit volatileChanged(this);
}

void MovisorDevice::setMemoryLevel(uchar memoryLevel)
{
    if (m_memoryLevel == memoryLevel)
        return;
    m_memoryLevel = memoryLevel;
    emit volatileChanged(this);
}

void MovisorDevice::setMemoryLevelFromAddress(uint lastAddress)
{
    // Address 0x01080000 is lun 1, block 2048, page 0: (4096 + 2048) * 64 = 393216 pages of
    // 524288, so 75 percent. The parts are 64 bits wide because the product with 100 can exceed 32
    // bits for a corrupt address.
    const quint64 lun = lastAddress >> 24;
    const quint64 block = (lastAddress >> 8) & 0xFFFF;
    const quint64 page = lastAddress & 0xFF;
    qDebug() << "----got LUN: " << lun << " block: " << block << " page " << page;
    // An address beyond the flash (corrupt answer) reads as full, never as a wrapped byte.
    const quint64 level = qMin<quint64>(((lun * 4096 + block) * 64 + page) * 100 / kFlashPages, 100);
    setMemoryLevel(uchar(level));
}

void MovisorDevice::setIsCharging(bool isCharging)
{
    if (m_isCharging == isCharging)
        return;
    // The charging current is left alone: its getter gives 0 while not charging and shows the last
    // value again once charging resumes.
    m_isCharging = isCharging;
    emit volatileChanged(this);
}

void MovisorDevice::setChargingCurrent(uchar chargingCurrent)
{
    if (m_chargingCurrent == chargingCurrent)
        return;
    m_chargingCurrent = chargingCurrent;
    emit volatileChanged(this);
}

void MovisorDevice::setUsbConnected(bool connected)
{
    if (m_usbConnected == connected)
        return;
    m_usbConnected = connected;
    emit volatileChanged(this);
}

void MovisorDevice::setBtConnected(bool connected)
{
    if (m_btConnected == connected)
        return;
    m_btConnected = connected;
    emit volatileChanged(this);
}

void MovisorDevice::setWifiConnected(bool connected)
{
    if (m_wifiConnected == connected)
        return;
    // The link quality is not cleared on disconnect; getWifiQuality() hides it behind a 0 until
    // the link is back.
    m_wifiConnected = connected;
    emit volatileChanged(this);
}

void MovisorDevice::setOnline(bool online)
{
    if (m_online == online)
        return;
    m_online = online;
    emit volatileChanged(this);
    // Coming online leaves the state untouched, so it remains STATE_NOT_CONNECTED until setState()
    // brings a new one.
    if (online) {
        emit connected(this);
        return;
    }
    // The state is reset before disconnected goes out, so its receivers already find
    // STATE_NOT_CONNECTED. A sensor already in that state sends no second state signal.
    if (m_state != STATE_NOT_CONNECTED) {
        m_state = STATE_NOT_CONNECTED;
        emit volatileChanged(this);
        emit newDeviceState(STATE_NOT_CONNECTED);
    }
    emit disconnected(this);
}

void MovisorDevice::setState(DeviceState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit volatileChanged(this);
    // Idle and running have signals of their own, sent before the general one; the other states
    // are announced by newDeviceState alone.
    if (state == STATE_IDLE)
        emit deviceIdle();
    else if (state == STATE_RUNNING)
        emit deviceRunning();
    emit newDeviceState(state);
}

QObject* MovisorDevice::getMeasurementsOnDeviceModel()
{
    // One empty list per record, owned by it: repeated calls from the screens never pile up models.
    if (!m_measurementsOnDevice) {
        m_measurementsOnDevice = new QStringListModel(this);
        // Tells the QML engine never to collect the list, because this record, as its parent,
        // deletes it.
        QQmlEngine::setObjectOwnership(m_measurementsOnDevice, QQmlEngine::CppOwnership);
    }
    return m_measurementsOnDevice;
}

void MovisorDevice::updateLastCalibration()
{
    QDateTime modified;
    // Only the file's time is wanted, so the returned value is dropped. The time is not part of
    // the stored record and has to be looked up again after loading.
    Helper::instance().latestCalibrationFile(m_serial, &modified);
    if (modified == m_lastCalibration)
        return;
    m_lastCalibration = modified;
    emit persistentChanged(this);
}

void MovisorDevice::newWifiLinkQuality(qint8 quality)
{
    if (m_wifiQuality == quality)
        return;
    m_wifiQuality = quality;
    emit volatileChanged(this);
}

void MovisorDevice::newPingTime(double time)
{
    if (m_pingTime == time)
        return;
    m_pingTime = time;
    emit volatileChanged(this);
}

void MovisorDevice::publishInfo() const
{
    // Records without a serial would all share the key 0 and overwrite each other's entry.
    if (m_serial != 0)
        Helper::setDeviceInfo(m_serial, m_label, m_firmware);
}
