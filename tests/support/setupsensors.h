#pragma once
// Simulated sensors on pseudo-terminals for the setup tests, each logging the commands it handled,
// and the rig that brings them online one by one; waits for commands and idleness.
// Header-only: only tests that link the workflows layer include it.
#include "measurement.h"
#include "messages/message.h"
#include "movisordevice.h"
#include "ptysensorrig.h"
#include "sensorcommandlog.h"
#include "tracklist.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <list>
#include <memory>

// The commands of AppController::requestDeviceState, in order.
inline const QStringList kStateQueries { "GetLastAddr", "GetIsCharging", "GetState", "GetBatVoltage", "GetFeatures" };

// Waits until the sensor took count commands and a little more, so that nothing further is missed.
inline QStringList waitForCommands(PtySensor* sensor, int count, bool withValues = false)
{
    if (!QTest::qWaitFor([&] { return commandsOf(sensor).size() >= count; }, 15000))
        qWarning() << "only" << commandsOf(sensor).size() << "commands of" << count << "arrived";
    QTest::qWait(50);
    return commandsOf(sensor, withValues);
}

// Has the controller query every connectable sensor and waits until it reports idle.
inline bool idleAfterStateQueries(SetupController& controller)
{
    QSignalSpy idle(&controller, &AppController::isIdle);
    controller.requestAllDeviceState();
    return idle.wait(10000);
}

// The ids of the sensor's tracks in the measurement, ascending.
inline QList<quint16> measurementTrackIds(Measurement* measurement, quint64 serial)
{
    TrackList* list = measurement->findDeviceTrackList(serial);
    QList<quint16> ids = list ? list->getTrackIds() : QList<quint16>();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Sensors plugged one by one into one rig: the first makes the rig (and its plain setup controller).
struct SetupSensors
{
    // The sensor on a pseudo-terminal, online, asked its first queries and its command log cleared;
    // null when it did not come online.
    PtySensor* add(quint64 serial)
    {
        sensors.emplace_back(serial);
        PtySensor* sensor = &sensors.back();
        if (!rig) {
            rig = std::make_unique<PtySensorRig>(sensor->sensor());
            sensor->pty = rig->plugIn() ? &rig->server : nullptr;
        } else {
            sensor->pty = rig->plugInAnother(sensor->sensor());
        }
        // Online, and its first queries (state, firmware, Bluetooth address) answered.
        const bool ready = sensor->pty && QTest::qWaitFor([&] {
            MovisorDevice* device = rig->devices.getDeviceBySerial(serial);
            return device && device->isOnline() && device->getFirmware() != QLatin1String("0")
                    && commandsOf(sensor).contains("GetBtAddr") && !rig->scheduler.hasPendingMessages();
        }, 15000);
        sensor->commands.clear();
        return ready ? sensor : nullptr;
    }
    void unplug(PtySensor* sensor) { rig->unplug(*sensor->pty); }
    // Ends the rig before the sensors it serves.
    void clear()
    {
        rig.reset();
        sensors.clear();
    }

    std::list<PtySensor> sensors;
    std::unique_ptr<PtySensorRig> rig;
};
