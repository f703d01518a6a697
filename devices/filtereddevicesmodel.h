#pragma once
// One subset of the sensor list for a screen (online, offline, not in a kit, UWB anchors, UWB tags,
// not in a given measurement or kit), showing only sensors of the running edition's type.
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>

class DevicesModel;
class KitLookup;
class MeasurementController;

class FilteredDevicesModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int Count READ getCount NOTIFY modelCountChanged)
public:
    enum Mode { Online = 0, Offline = 1, OnlineUnassigned = 2, UnassignedAnchors = 3, Tags = 4,
                NotExcluded = 5 };
    Q_ENUM(Mode)

    FilteredDevicesModel(DevicesModel* source, int mode, MeasurementController* measurementController,
                         KitLookup* kitModel, QObject* parent = nullptr);

    int getCount() const { return rowCount(); }
    int getMode() const { return m_mode; }
    QList<quint64> getExclusionList() const { return m_exclusionList; }

public Q_SLOTS:
    // Excludes the sensors of the measurement with that id (hexadecimal).
    void setMeasurementID(QString measurementID);
    void setMeasurementID();
    // Excludes the left and right sensors of the running-analysis kit with that id (hexadecimal).
    void setTaloKitID(QString kitID);
    void updateFilter();

Q_SIGNALS:
    void modelCountChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    MeasurementController* m_measurementController = nullptr;
    KitLookup* m_kitModel = nullptr;
    int m_mode = Online;
    QList<quint64> m_exclusionList;
    QString m_deviceTypeLetter;
};
