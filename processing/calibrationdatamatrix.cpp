/*
 * Reads, writes and logs one record as a fixed sequence of numbers: version, measurement id,
 * sensor serial and the value array. loadLatest asks the settings for a sensor's file and has an
 * in-place load fill a fresh record. readFromStream and writeToStream must keep the same field
 * order, since nothing in the stream names the fields.
 */
#include "calibrationdatamatrix.h"

#include "helper.h"
#include "logcategories.h"

#include <QDataStream>
#include <QDebug>

namespace {
// Indices into m_values: centre at 0 to 2, radii at 3 to 5, eigenvectors at 6 to 14. The block
// from 15 on is not logged.
constexpr int kEigenvectorsAt = 6;
constexpr int kEigenvectorCount = 9;
}

CalibrationDataMatrix::CalibrationDataMatrix(const QString& folder)
    : m_folder(folder)
{
}

CalibrationDataMatrix::CalibrationDataMatrix(const QString& folder, quint64 measurementId, quint64 deviceSerial,
                                             const Values& values)
    : m_folder(folder)
    , m_measurementId(measurementId)
    , m_deviceSerial(deviceSerial)
    , m_values(values)
{
}

std::unique_ptr<CalibrationDataMatrix> CalibrationDataMatrix::loadLatest(const Helper& settings, quint64 serial)
{
    const QString path = settings.latestCalibrationFile(serial);
    if (path.isEmpty())
        return nullptr;
    auto record = std::make_unique<CalibrationDataMatrix>(settings.getCalibrationPath());
    if (!record->load(path, true)) {
        qCWarning(vnDsp).noquote() << " Calibration record could not be read: " + path;
        return nullptr;
    }
    return record;
}

QString CalibrationDataMatrix::generateFileName() const
{
    // Built from both ids, so the same sensor in the same measurement gives the same name again.
    return Helper::sanitizeName(Helper::toHex(m_measurementId) + QLatin1Char('_') + Helper::toHex(m_deviceSerial));
}

QString CalibrationDataMatrix::storagePath() const
{
    // Just one trailing slash is dropped, so a folder given with or without it yields the same
    // path.
    QString folder = m_folder;
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString CalibrationDataMatrix::getTypeName() const
{
    return QStringLiteral("CalibrationDataMatrix");
}

QString CalibrationDataMatrix::getSuffix() const
{
    return QStringLiteral("pwcdm");
}

bool CalibrationDataMatrix::readFromStream(QDataStream& stream, bool inPlace, Storable** loaded)
{
    // The folder is not part of the stream, so a new object takes it over from this one.
    CalibrationDataMatrix* target = inPlace ? this : new CalibrationDataMatrix(m_folder);
    if (!inPlace)
        target->setLoadLevel(m_loadLevel);
    qint64 version = 0;
    qint64 measurementId = 0;
    qint64 deviceSerial = 0;
    Values values {};
    stream >> version >> measurementId >> deviceSerial;
    for (double& value : values)
        stream >> value;
    // The fields are assigned only after the whole record was read: a file that ends early leaves
    // the target's values as they were.
    if (stream.status() == QDataStream::Ok) {
        target->m_measurementId = quint64(measurementId);
        target->m_deviceSerial = quint64(deviceSerial);
        target->m_values = values;
    }
    return completeRead(stream, target, inPlace, loaded,
                        [this, target] { emit loadedCalibrationDataMatrixFromDisk(target); });
}

void CalibrationDataMatrix::writeToStream(QDataStream& stream)
{
    // The ids go out as signed 64-bit values and are cast back on reading, which keeps every bit,
    // even of a serial with the top bit set.
    stream << qint64(Helper::getStorageVersion()) << qint64(m_measurementId) << qint64(m_deviceSerial);
    for (double value : m_values)
        stream << value;
}

void CalibrationDataMatrix::logValues() const
{
    const auto joined = [this](int from) {
        return QString::number(m_values[size_t(from)]) + QLatin1Char(',') + QString::number(m_values[size_t(from + 1)])
                + QLatin1Char(',') + QString::number(m_values[size_t(from + 2)]);
    };
    qDebug().noquote() << " calibrationDataMatrix Center: " + joined(0);
    qDebug().noquote() << " calibrationDataMatrix Radii: " + joined(3);
    qDebug().noquote() << " calibrationDataMatrix eigenvecs: ";
    for (int i = kEigenvectorsAt; i < kEigenvectorsAt + kEigenvectorCount; ++i)
        qDebug() << m_values[size_t(i)];
}
