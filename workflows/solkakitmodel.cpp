#include "solkakitmodel.h"

#include "kit.h"

SolkaKitModel::SolkaKitModel(DevicesModel* devicesModel, MeasurementController* measurementController,
                           bool isKitInMeasurement, QObject* parent)
    : KitModel(devicesModel, measurementController, isKitInMeasurement, parent)
{
}

bool SolkaKitModel::isHrBeltAssigned(QString address) const
{
    for (int row = 0; row < m_items->size(); ++row) {
        const Kit* kit = getKitAt(row);
        if (kit && !address.isEmpty() && kit->getKitAttribute(kHrAddressAttribute).toString() == address)
            return true;
    }
    return false;
}
