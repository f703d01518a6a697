#pragma once
// The SOLKA program's screens over a measurement written to disk before the program starts: its
// kits processed only when a page asks, the measurement listed from disk, and its page opened with
// its kits loaded. Header-only: only tests that link the application include it.
#include "corescreens.h"
#include "measurement.h"
#include "measurementcontroller.h"

#include <memory>

class SolkaMeasurementScreens
{
public:
    static constexpr int kSolka = 1;

    // Before the test writes its measurement: the edition's settings, with the processing after a
    // download off, and the program's hooks.
    static void prepare()
    {
        CoreScreens::prepareSettings(kSolka);
        Helper::instance().setSetting("SOLKA/AutomaticMode", false);
        Varnel::installHooks();
    }

    // Starts the program and waits until it lists the stored measurement; false when it does not.
    bool start(quint64 measurementId)
    {
        core = std::make_unique<CoreScreens>(kSolka, false);
        measurements = core->window ? core->object<MeasurementController>("measurementController") : nullptr;
        if (!measurements)
            return false;
        measurements->reloadStorables();
        const auto listed = [this, measurementId] { return measurements->getMeasurement(measurementId) != nullptr; };
        return QTest::qWaitFor(listed, 30000);
    }

    // The measurement's page, once it has loaded that many kits; null when it has not.
    QObject* openMeasurementPage(Measurement* measurement, int kits) const
    {
        QObject* page = ScreenRig::openPage(core->window, QStringLiteral("MeasurementPage.qml"),
                                            { { "measurement", QVariant::fromValue<QObject*>(measurement) } });
        const auto loaded = [page, kits] { return page->property("kits").toList().size() == kits; };
        if (page && !QTest::qWaitFor(loaded, 30000))
            return nullptr;
        return page;
    }

    std::unique_ptr<CoreScreens> core;
    MeasurementController* measurements = nullptr;
};
