#pragma once
// A view of the heart-rate belts; in mode 1 only the belts that no kit uses yet.
#include <QSortFilterProxyModel>

class KitQueries;

class FilteredHrBeltModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int Count READ getCount NOTIFY modelCountChanged)
public:
    FilteredHrBeltModel(QAbstractItemModel* source, uint mode, QObject* kitModel, QObject* parent);

    int getCount() const { return rowCount(); }
    Q_INVOKABLE void updateFilter();

Q_SIGNALS:
    void modelCountChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    KitQueries* m_kitModel = nullptr;
    uint m_mode = 0;
};
