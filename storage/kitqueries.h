#pragma once
// What the kit and belt views of the storage layer ask of the running edition's kit model. The kit
// model implements it; the views find it on the model they are given.
#include <QString>

class KitQueries
{
public:
    virtual ~KitQueries() = default;

    // Id of the kit at that row (0 outside the list).
    virtual quint64 kitIdAt(int row) const = 0;
    // 0 none, 1 some, 2 all of the kit's sensors online; 0 for an unknown id.
    virtual int isKitOnlineById(quint64 kitId) const = 0;
    // Whether a kit of the model uses the heart-rate belt with that address.
    virtual bool isHrBeltAssigned(QString address) const = 0;
};
