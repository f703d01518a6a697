#pragma once
// A view of the kits: those fully online, those not in a list of ids, those in it, or those of
// one measurement.
#include <QList>
#include <QSortFilterProxyModel>
#include <QStringList>

class DevicesModel;
class KitQueries;
class MeasurementController;

class FilteredKitsModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int Count READ getCount NOTIFY modelCountChanged)
public:
    // The devices model is accepted and not kept.
    FilteredKitsModel(QAbstractItemModel* source, uint mode, MeasurementController* controller,
                      DevicesModel* devices, QObject* parent);

    int getCount() const { return rowCount(); }
    QList<quint64> getIdList() const { return m_idList; }

    Q_INVOKABLE void setMeasurementID(QString measurementID);
    Q_INVOKABLE void setMeasurementID();
    Q_INVOKABLE void updateFilter();
    Q_INVOKABLE void showWithIDs(QStringList ids);

Q_SIGNALS:
    void modelCountChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    MeasurementController* m_measurementController = nullptr;
    KitQueries* m_kitModel = nullptr;
    uint m_mode = 0;
    QList<quint64> m_idList;
};
