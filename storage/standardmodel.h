#pragma once
// Table-model base of the lists of stored objects shown by the screens: newest first, rows refreshed
// when an object changes, optional ordering by label, erase of a removed object's data file.
#include <QAbstractTableModel>
#include <QList>

class Storable;

class StandardModel : public QAbstractTableModel
{
    Q_OBJECT
    Q_PROPERTY(int Count READ getCount NOTIFY modelCountChanged)
public:
    StandardModel();
    ~StandardModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Sorts the list; the base orders by label, descending.
    virtual void reorder();

    // Inserts the item as row 0 and follows its changes.
    void addItem(Storable* item);
    // Appends the item as the last row and follows its changes.
    void appendItem(Storable* item);
    void connectItem(Storable* item);
    // Removes the item (erasing its data file when erase-on-remove is set, also when absent). An
    // item whose erase failed and whose data file is still there stays listed: false.
    bool removeItem(Storable* item);
    // Empties the list; the items this model is the parent of are deleted with it.
    void clear();
    // Shows a list owned elsewhere; the model does not free it.
    void setItems(QList<Storable*>* list);
    QList<Storable*>* getItems() const;
    void setEraseOnRemove(bool erase);
    void enableReorderOnChange();
    int getCount() const;

    // False for a row outside the list, and for one whose erase failed while its data file stayed
    // (the row stays).
    Q_INVOKABLE bool removeRow(int row, const QModelIndex& parent);
    Q_INVOKABLE bool removeRow(int row);
    // The last row whose value of the named role (display role when unknown) equals SearchValue.
    Q_INVOKABLE int getIndexOfValue(const QString& SearchValue, const QString& Role) const;

Q_SIGNALS:
    void modelCountChanged();

public Q_SLOTS:
    void ItemChanged(Storable* item);
    void updateOnDisk(Storable* item);

protected:
    bool m_reorderOnChange = false;
    QList<Storable*>* m_items;
    bool m_eraseOnRemove = true;
    bool m_saveOnUpdate = true;

private:
    // Erases the item's data file when erase-on-remove is set; false when that failed and the
    // file is still there.
    bool eraseForRemoval(Storable* item) const;

    QList<Storable*>* m_ownItems;
};
