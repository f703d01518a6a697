#pragma once
// The list of measurements the screens show (those on the host, or those found on one sensor):
// newest first, with the roles the screens bind to.
#include "standardmodel.h"

#include <QStringList>

class Measurement;

class MeasurementsModel : public StandardModel
{
    Q_OBJECT
public:
    enum MeasurementsModelRole {
        MeasurementIDRole = 257,
        UserNameRole,
        LabelTextRole,
        AppNameRole,
        SetupNameRole,
        StartTimeRole,
        StopTimeRole,
        BtIdentificationsRole,
        MeasurementTypeRole,
        NumberOfKitsRole,
        NumberOfDevicesRole,
        DurationRole,
        TrackIDsRole,
        MeasurementStatusRole,
        // In the TALO edition the roles from 270 on are the run attributes.
        RunNumberRole = 270,
        RunDescriptionRole,
        RunStartTimeRole,
        RunStopTimeRole
    };
    Q_ENUM(MeasurementsModelRole)

    MeasurementsModel();
    ~MeasurementsModel() override;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Newest start time first; also takes up the running edition again.
    void reorder() override;

    Measurement* measurementAt(int row) const;
    // The first measurement with that id, or null (nothing logged).
    Measurement* findById(quint64 id) const;

Q_SIGNALS:
    void measurementDeleted();
    void deleteRefused(const QString& measurementID, const QString& reason);

public Q_SLOTS:
    // Erases the measurements of that id and drops them from the list; one whose files could not
    // all be erased stays listed (and is not reported deleted). Refused while anything reads,
    // writes, downloads into or replaces its stored files, and when that id is not listed: the
    // reason is returned (empty: deleted) and sent with deleteRefused, as is a failed erase's.
    QString deleteMeasurement(QString measurementID);
    void updateMeasurementsStatus();

public:
    Q_INVOKABLE QStringList getMeasurementNames() const;
    Q_INVOKABLE Measurement* getByIdString(QString Id) const;

private:
    // Logs, signals and returns why the measurement stays.
    QString refuseDelete(const QString& measurementID, const QString& reason);

    // The running edition is read from the settings at construction and at every reorder, not at
    // every cell: the filtered views ask for thousands of cells per reload.
    bool m_talo = false;
};
