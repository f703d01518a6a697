#pragma once
// The kits of a measurement as one edition's kit class: an id whose kit is missing or of another
// class is skipped with a critical line, never used.
#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementkit.h"

#include <QList>

template <class EditionKit>
QList<EditionKit*> kitsOfMeasurement(const Measurement& measurement)
{
    QList<EditionKit*> kits;
    for (quint64 id : measurement.getKitIds()) {
        auto* kit = qobject_cast<EditionKit*>(measurement.getKit(id));
        if (!kit) {
            // "SolkaKit" names the SOLKA kits.
            const QString edition = QString::fromLatin1(EditionKit::staticMetaObject.className()).chopped(3).toUpper();
            qCCritical(vnSetup).noquote() << "Kit " + Helper::toHex(id) + " of measurement "
                            + measurement.getMeasurementIdString() + " is no " + edition + " kit; it is skipped";
            continue;
        }
        kits.append(kit);
    }
    return kits;
}
