#pragma once
// The SOLKA kit case on the core object of a SOLKA program: a hip and a backpack sensor simulated
// on pseudo-terminals and found by the USB scan, one kit of the two in the kit model, the case's
// settings file, and the case run to its end with its log. Header-only: only tests that link the
// application include it.
#include "devicemanager.h"
#include "helper.h"
#include "settingsdefaults.h"
#include "simulatedsensor.h"
#include "solkakitmodel.h"
#include "testcontroller.h"
#include "testsolka.h"
#include "usbhost.h"
#include "varnel.h"
#include "varnelhelper.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Settings of a SOLKA program for the case; before the core object is made, since the edition
// decides the kit model. Downloads and processing start only when the case asks.
inline void prepareSolkaCaseSettings()
{
    VarnelHelper& helper = VarnelHelper::instance();
    helper.setSettingsScope("Varnel", "Varnel");
    Helper::instance().setSettingsScope("Varnel", "Varnel");
    SettingsDefaults::applyEditionSettings(helper, QStringLiteral("SOLKA"));
    SettingsDefaults::setDefaultSettings(helper, helper.getAppCodeName());
    helper.setSetting("selectedApp", 1);
    helper.setSetting("SOLKA/AutomaticMode", false);
    helper.setSetting("ShowAllDeviceTypes", "true");
    helper.setSetting("Network/WifiReceiverActive", false);
    helper.setSetting("Network/HostAnnouncerActive", false);
    helper.setSetting("Proximity/BeaconReceiverEnabled", false);
    helper.setSetting("Updater/UpdaterActive", false);
    helper.setSetting("Gui/GuiShowWelcomeScreen", false);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nvn.*.info=false"));
}

inline bool writeSolkaCaseSettings(const QByteArray& json)
{
    const QString folder = Helper::instance().getTestSettingsPath();
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("TestSOLKA.json")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(json) == json.size();
}

struct SolkaCaseRig
{
    // Each rig takes serials of its own: the kits of earlier rigs stay stored, offline.
    SolkaCaseRig(quint64 hipSerial, quint64 backpackSerial)
    {
        hip.values().serial = hipSerial;
        backpack.values().serial = backpackSerial;
        varnel.interfaceManager()->setPortEnumerator(ports);
    }

    bool plugIn(PtyServer& port) { return offerToScan(port, *ports, *varnel.interfaceManager()); }
    bool isOnline(quint64 serial) { return !onlineFirmware(*varnel.deviceManager(), serial).isEmpty(); }
    void unplug(PtyServer& port)
    {
        ports->remove(port.slavePath());
        port.close();
    }

    // One kit of the two sensors in the program's kit model.
    bool addKit(const QString& name)
    {
        auto* kits = qobject_cast<SolkaKitModel*>(varnel.testController()->getKitModel());
        return kits
            && !kits->createKitQML(name, Helper::toHex(hip.values().serial), Helper::toHex(backpack.values().serial),
                                   QStringLiteral("C0FFEE112233"), QStringLiteral("Belt"), QStringLiteral("t2"))
                    .isEmpty();
    }

    // Runs the case (made with the upload time limit given, when not 0) and returns its result, 0
    // when it did not end in time.
    int runCase(int uploadTimeLimitMs, int timeoutMs)
    {
        TestController* tests = varnel.testController();
        tests->setCaseMaker(TestCase::TcSOLKA, [this, uploadTimeLimitMs](TestController* controller) {
            auto* testCase = new TestSOLKA(controller);
            if (uploadTimeLimitMs > 0)
                testCase->setUploadTimeLimit(uploadTimeLimitMs);
            logPath.clear();
            QObject::connect(testCase, &TestCase::testEnded, testCase,
                             [this, testCase] { logPath = testCase->logFilePath(); });
            return testCase;
        });
        QSignalSpy results(tests, &TestController::testCaseSignal);
        tests->scheduleNewTestCase(TestCase::TcSOLKA);
        tests->startTesting();
        const bool ended = QTest::qWaitFor(
            [&] { return !results.isEmpty() && results.last().at(1).toInt() != TestCase::RESULT_RUNNING; }, timeoutMs);
        return ended ? results.last().at(1).toInt() : 0;
    }

    QString log() const
    {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QSharedPointer<FakePortEnumerator> ports = QSharedPointer<FakePortEnumerator>::create();
    Varnel varnel;
    SimulatedSensor hip;
    SimulatedSensor backpack;
    PtyServer hipPort { &hip };
    PtyServer backpackPort { &backpack };
    QString logPath;
};
