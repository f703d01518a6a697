#pragma once
// A view of the measurements list narrowed to one status, to start times after a date and to one
// label.
#include <QDateTime>
#include <QSortFilterProxyModel>

class FilteredMeasurementsModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int Count READ getCount NOTIFY modelCountChanged)
public:
    // Mode 0 all, 1 pending, 2 active, 3 finished.
    FilteredMeasurementsModel(QAbstractItemModel* source, uint mode);

    int getCount() const { return rowCount(); }

Q_SIGNALS:
    void modelCountChanged();

public Q_SLOTS:
    void showFromDate(QDateTime dateTime);
    void showFromMeasurementName(QString name);
    void updateFilter();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QDateTime m_fromDate;
    QString m_name;
    uint m_mode = 0;
};
