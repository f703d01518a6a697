#pragma once
// What the cloud sync reads of the session's kits, sensor records and measurements: each category's
// objects, held while the sync works on them, and a reload of the category once its run is over.
#include "measurementuse.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <vector>

class QObject;
class Storable;

class CloudSyncSource
{
public:
    // One local object; a measurement comes held, so that neither a reload frees it nor the user
    // deletes it before the sync lets the hold go.
    struct Item
    {
        QPointer<Storable> object;
        MeasurementUse hold;
    };
    using Items = std::vector<Item>;
    // loading: the category's list was still loading, and no items came.
    using Done = std::function<void(bool loading, Items items)>;
    // The ids the category lists after a reload, each with whether its object holds what is stored
    // now (false: read before its files were replaced).
    using Listed = QHash<quint64, bool>;
    using Reloaded = std::function<void(Listed listed)>;

    virtual ~CloudSyncSource() = default;

    // Reads the category's objects (the sync worker's category numbers) where they live and hands
    // them to done in the receiver's thread; when the receiver goes first, the holds go with them.
    virtual void snapshot(int category, QObject* receiver, Done done) = 0;
    // Reads the category's objects from the disk again, where they live, and once that list is whole
    // hands what it lists to done in the receiver's thread (nothing when the receiver went first).
    virtual void reload(int category, QObject* receiver, Reloaded done) = 0;
};
