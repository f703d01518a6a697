#pragma once
// The stored result of one magnetometer calibration of one sensor: the centre, radii and
// eigenvectors of the ellipsoid fitted to its raw samples and the fit's quadric coefficients, in a
// "pwcdm" file of its own under the calibration folder it is handed.
#include "storable.h"

#include <array>
#include <memory>

class Helper;

class CalibrationDataMatrix : public Storable
{
    Q_OBJECT
public:
    // Centre (3), radii (3), eigenvectors (9) and the fourth block (9), in that order.
    static constexpr int kValueCount = 24;
    using Values = std::array<double, kValueCount>;

    // folder: the calibration folder of the settings; a record without one is read, never saved.
    explicit CalibrationDataMatrix(const QString& folder = QString());
    CalibrationDataMatrix(const QString& folder, quint64 measurementId, quint64 deviceSerial, const Values& values);

    // The sensor's newest record by modification time in the settings' calibration folder, or null
    // when it has none or it cannot be read.
    static std::unique_ptr<CalibrationDataMatrix> loadLatest(const Helper& settings, quint64 serial);

    quint64 measurementId() const { return m_measurementId; }
    quint64 deviceSerial() const { return m_deviceSerial; }
    const Values& values() const { return m_values; }

    QString getLabel() const override { return m_label; }
    QString generateFileName() const override;
    QString storagePath() const override;
    QString getTypeName() const override;
    QString getSuffix() const override;
    // A version field other than the current one is read alike; bytes after the record are ignored.
    bool readFromStream(QDataStream& stream, bool inPlace, Storable** loaded) override;
    void writeToStream(QDataStream& stream) override;

    void logValues() const;

Q_SIGNALS:
    void loadedCalibrationDataMatrixFromDisk(CalibrationDataMatrix* record);

private:
    QString m_folder;
    QString m_label;
    quint64 m_measurementId = 0;
    quint64 m_deviceSerial = 0;
    Values m_values {};
};
