/*
 * Presents a list of object pointers as table rows and keeps views in step with it. Changes to the
 * list sit between the matching begin and end calls of Qt's model protocol, and changes of the row
 * count are also announced by modelCountChanged. Objects report their own changes through signals
 * that lead to ItemChanged, which refreshes the row and may sort the list again. The pointers may
 * sit in the model's own list or in one handed in from outside, and m_items points to whichever is
 * shown.
 */
#include "standardmodel.h"

#include "logcategories.h"
#include "storable.h"

#include <QFileInfo>

#include <algorithm>

StandardModel::StandardModel()
    : QAbstractTableModel(nullptr)
    , m_items(new QList<Storable*>())
    , m_ownItems(m_items)
{
}

StandardModel::~StandardModel()
{
    // Frees the list the model made itself, even while m_items points to a foreign one. The
    // objects in it are not deleted here; those parented to the model go with QObject's child
    // cleanup.
    delete m_ownItems;
}

int StandardModel::rowCount(const QModelIndex& parent) const
{
    // A table has no children below its cells, so a valid parent has no rows.
    if (parent.isValid())
        return 0;
    return m_items->size();
}

int StandardModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // One column for each role name, so the width follows what a subclass returns from
    // roleNames().
    return roleNames().size();
}

void StandardModel::reorder()
{
    if (vnData().isInfoEnabled())
        qCInfo(vnData) << " Before ordering Standard Model";
    beginResetModel();
    // Descending by label; a null entry is never before another (they gather at the end, which
    // keeps the ordering strict for the sort).
    std::sort(m_items->begin(), m_items->end(), [](const Storable* a, const Storable* b) {
        return a && (!b || b->getLabel() < a->getLabel());
    });
    endResetModel();
    if (vnData().isInfoEnabled())
        qCInfo(vnData) << " After ordering Standard Model";
}

void StandardModel::addItem(Storable* item)
{
    beginInsertRows(QModelIndex(), 0, 0);
    m_items->prepend(item);
    connectItem(item);
    endInsertRows();
    emit modelCountChanged();
}

void StandardModel::appendItem(Storable* item)
{
    const int row = m_items->size();
    beginInsertRows(QModelIndex(), row, row);
    m_items->append(item);
    connectItem(item);
    endInsertRows();
    emit modelCountChanged();
}

void StandardModel::connectItem(Storable* item)
{
    if (!item)
        return;
    // The unique connection lets an item be added again or its list be set again without one
    // change being handled twice.
    connect(item, &Storable::persistentChanged, this, &StandardModel::ItemChanged, Qt::UniqueConnection);
    connect(item, &Storable::volatileChanged, this, &StandardModel::ItemChanged, Qt::UniqueConnection);
}

bool StandardModel::eraseForRemoval(Storable* item) const
{
    if (!m_eraseOnRemove || !item || item->eraseFromDisk())
        return true;
    // An object that was never stored has nothing to erase; one whose file stayed stays listed,
    // so that the removal is not reported done and can be tried again.
    const QString path = item->getAbsoluteFileName();
    if (!QFileInfo::exists(path))
        return true;
    qCWarning(vnData).noquote() << " Not removed from the list, its data file could not be erased: " + path;
    return false;
}

bool StandardModel::removeItem(Storable* item)
{
    if (!eraseForRemoval(item))
        return false;
    beginResetModel();
    m_items->removeOne(item);
    endResetModel();
    emit modelCountChanged();
    return true;
}

void StandardModel::clear()
{
    beginResetModel();
    // The copy keeps the pointers reachable after the list is emptied, so that the views let go of
    // the rows before an object is deleted.
    const QList<Storable*> items = *m_items;
    m_items->clear();
    endResetModel();
    emit modelCountChanged();
    // Screens may still hold a row's object until the event loop runs again.
    for (Storable* item : items) {
        if (item && item->parent() == this)
            item->deleteLater();
    }
}

void StandardModel::setItems(QList<Storable*>* list)
{
    beginResetModel();
    // Null switches back to the model's own list, so m_items is never null after this.
    m_items = list ? list : m_ownItems;
    for (Storable* item : qAsConst(*m_items))
        connectItem(item);
    endResetModel();
    emit modelCountChanged();
}

QList<Storable*>* StandardModel::getItems() const
{
    return m_items;
}

void StandardModel::setEraseOnRemove(bool erase)
{
    m_eraseOnRemove = erase;
}

void StandardModel::enableReorderOnChange()
{
    m_reorderOnChange = true;
}

int StandardModel::getCount() const
{
    return rowCount(QModelIndex());
}

bool StandardModel::removeRow(int row, const QModelIndex& parent)
{
    if (row < 0 || row >= m_items->size())
        return false;
    // The erase comes before the row is taken out, because a refused one must leave the list and
    // the views untouched.
    if (!eraseForRemoval(m_items->at(row)))
        return false;
    beginRemoveRows(parent, row, row);
    m_items->removeAt(row);
    endRemoveRows();
    emit modelCountChanged();
    return true;
}

bool StandardModel::removeRow(int row)
{
    return removeRow(row, QModelIndex());
}

int StandardModel::getIndexOfValue(const QString& SearchValue, const QString& Role) const
{
    const QByteArray name = Role.toUtf8();
    const QHash<int, QByteArray> roles = roleNames();
    int role = Qt::DisplayRole;
    for (auto it = roles.constBegin(); it != roles.constEnd(); ++it) {
        if (it.value() == name) {
            role = it.key();
            break;
        }
    }
    // The loop runs on after a match, so with rows "a", "b", "a" a search for "a" gives 2; without
    // a match the result stays -1.
    int found = -1;
    for (int row = 0; row < rowCount(); ++row) {
        if (data(index(row, 0), role).toString() == SearchValue)
            found = row;
    }
    return found;
}

void StandardModel::ItemChanged(Storable* item)
{
    // An object taken off the list can still send its signal; it has no row then and nothing is
    // refreshed. The refresh comes before the sort, which may move the row.
    const int row = m_items->indexOf(item);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, 0), {});
    if (m_reorderOnChange)
        reorder();
}

void StandardModel::updateOnDisk(Storable* item)
{
    if (m_saveOnUpdate && item)
        item->saveToDisk();
}
