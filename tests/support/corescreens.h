#pragma once
// The whole program for a screen test: the core object of the edition chosen by `selectedApp`, its
// main screen shown, no network listeners, and simulated sensors plugged in over in-process links.
// Header-only: only tests that link the application and the simulated link include it.
#include "devicemanager.h"
#include "devicesmodel.h"
#include "guimanager.h"
#include "helper.h"
#include "interfacemanagerpc.h"
#include "messagescheduler.h"
#include "movisordevice.h"
#include "screenrig.h"
#include "settingsdefaults.h"
#include "simlinkplug.h"
#include "varnel.h"
#include "varnelhelper.h"

#include <QQmlContext>
#include <memory>

class CoreScreens
{
public:
    // The settings of the edition's defaults, then what a test machine needs: no listeners on
    // network ports, no welcome hint, the interface scan off.
    static void prepareSettings(int edition)
    {
        VarnelHelper& helper = VarnelHelper::instance();
        helper.setSettingsScope("Varnel", "Varnel");
        Helper::instance().setSettingsScope("Varnel", "Varnel");
        helper.setSetting("selectedApp", edition);
        SettingsDefaults::setDefaultSettings(helper, helper.getAppCodeName());
        for (const char* key : { "Network/WifiReceiverActive", "Network/HostAnnouncerActive", "Updater/UpdaterActive",
                                 "Proximity/BeaconReceiverEnabled", "Interfaces/AutoConnectBluetooth",
                                 "Gui/GuiShowWelcomeScreen" })
            helper.setSetting(key, false);
        // The firmware dialogue and the host-software updater fetch from here: nothing listens,
        // nothing leaves the machine.
        helper.setSetting("Updater/FirmwareUrl", QStringLiteral("http://127.0.0.1:9/"));
        helper.setSetting("Updater/HostSoftwareUrl", QStringLiteral("http://127.0.0.1:9/"));
        helper.setSetting("selectedApp", edition);
        QCoreApplication::setApplicationName(helper.nameHostSoftware());
    }

    // prepare false: the settings were prepared (and adjusted) by the test.
    explicit CoreScreens(int edition, bool prepare = true)
    {
        if (prepare)
            prepareSettings(edition);
        varnel = std::make_unique<Varnel>();
        window = ScreenRig::mainWindow(varnel->guiManager()->engine());
        ScreenRig::waitStarted(window);
    }
    ~CoreScreens()
    {
        // As when the event loop ends: the screens go before the objects they show.
        if (varnel)
            varnel->guiManager()->releaseScreens();
        links.clear();
        varnel.reset();
    }

    // A published object of the screens ("uploadController" ...).
    template<typename T> T* object(const char* name) const
    {
        return qobject_cast<T*>(varnel->guiManager()->engine()->rootContext()->contextProperty(name).value<QObject*>());
    }

    // A simulated sensor plugged in and online, or null.
    SimSensorLink* plug(const SimulatedSensor::Values& values = SimulatedSensor::Values(),
                        const SimulatedSensor::Faults& faults = SimulatedSensor::Faults())
    {
        SimSensorLink* link = plugSimSensor(varnel->interfaceManager(), varnel->deviceManager(), values, faults);
        if (link)
            links.append(link);
        return link;
    }

    // The n-th of several simulated sensors of the running edition: the simulator's serial plus n,
    // and the edition's device type in its firmware text, so that the edition's lists show it.
    static SimulatedSensor::Values editionSensor(int n)
    {
        SimulatedSensor::Values values;
        values.serial += quint64(n);
        values.firmware.replace(MovisorDevice::TypeLetterIndex, 1,
                                Helper::instance().getAppShortCode().left(1).toLatin1());
        return values;
    }

    // Every message the program's controllers queued is answered or disposed of.
    bool waitIdle(int timeoutMs = 20000) const
    {
        return QTest::qWaitFor([this] { return !varnel->scheduler()->hasPendingMessages(); }, timeoutMs);
    }

    // The sensor's state as the sensor list has it.
    int sensorState(quint64 serial) const
    {
        DevicesModel* model = varnel->deviceManager()->getDevicesModel();
        return model->data(model->index(model->rowOfSerial(serial), 0), DevicesModel::StateRole).toInt();
    }

    std::unique_ptr<Varnel> varnel;
    QQuickWindow* window = nullptr;
    QList<SimSensorLink*> links;
};
