#include "guimanager.h"

#include "devicemanager.h"
#include "devicesmodel.h"
#include "filtereddevicesmodel.h"
#include "hrbeltmodel.h"
#include "helper.h"
#include "imageitem.h"
#include "interfacemanager.h"
#include "kitmodel.h"
#include "movisordevice.h"
#include "notificationhub.h"
#include "orvikkitmodel.h"
#include "qmlresources.h"
#include "setupcontroller.h"
#include "solkakitmodel.h"
#include "talokitmodel.h"
#include "testcontroller.h"
#include "track.h"
#include "varnelhelper.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QFile>
#include <QOpenGLContext>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlError>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml>

#include <cstdlib>

namespace {
// The screens' bindings watch the helper singleton, a static that dies with the other statics when
// the process exits. Were the screens still alive then, they would re-evaluate against a half torn
// down program and crash; so they go first: when the event loop ends, or at exit() for a program
// ended from elsewhere (the test controller after failed tests).
QPointer<QQmlApplicationEngine> s_engine;

void releaseScreensAtExit()
{
    if (s_engine && QCoreApplication::instance())
        delete s_engine.data();
}
}

GuiManager::GuiManager(DeviceManager* deviceManager, SetupController* setupController,
                       LiveController* liveController, UploadController* uploadController,
                       MeasurementController* measurementController, InterfaceManager* interfaceManager,
                       ProcessorController* processorController, TestController* testController,
                       RecordController* recordController, HrBeltModel* hrBeltModel, KitModel* kitModel,
                       KitModel* kitInMeasurementModel, FirmwareUpdater* firmwareUpdater,
                       PlotterBackend* plotterBackend)
    : m_deviceManager(deviceManager)
    , m_liveController(liveController)
    , m_uploadController(uploadController)
    , m_recordController(recordController)
    , m_testController(testController)
    , m_setupController(setupController)
    , m_measurementController(measurementController)
    , m_processorController(processorController)
    , m_interfaceManager(interfaceManager)
    , m_helper(&VarnelHelper::instance())
    , m_hrBeltModel(hrBeltModel)
    , m_kitModel(kitModel)
    , m_kitInMeasurementModel(kitInMeasurementModel)
    , m_firmwareUpdater(firmwareUpdater)
    , m_plotterBackend(plotterBackend)
{
}

bool GuiManager::initGui()
{
    if (Helper::instance().getSetting(QStringLiteral("Gui/GuiShowWelcomeScreen")).toBool())
        m_isFirstStart = true;

    ensureQmlResources();
    // Without OpenGL (remote sessions, virtual machines, the offscreen platform) Qt Quick would
    // abort on the first window; draw with the software renderer there instead.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && !QOpenGLContext().create()) {
        qWarning() << "No OpenGL available: the screens are drawn by the software renderer.";
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    }
    // The style is process-wide and fixed once the first screen is loaded.
    if (QQuickStyle::name() != QLatin1String("Material"))
        QQuickStyle::setStyle(QStringLiteral("Material"));
    m_engine = new QQmlApplicationEngine();

    // Load errors reach us through this signal; keep them for the report below.
    QList<QQmlError> errors;
    connect(m_engine, &QQmlEngine::warnings, m_engine,
            [&errors](const QList<QQmlError>& warnings) { errors.append(warnings); });

    registerQmlTypes();
    setContextProperties(m_engine->rootContext());

    const QString codeName = m_helper->getAppCodeName();
    const QString screen = QStringLiteral("/qml/Screens/") + codeName + QStringLiteral("/main.qml");
    if (codeName.isEmpty() || !QFile::exists(QLatin1Char(':') + screen)) {
        qCritical().noquote() << "No screens for edition" << m_helper->getSelectedApp()
                              << "(" + screen + ")";
        disconnect(m_engine, &QQmlEngine::warnings, m_engine, nullptr);
        return false;
    }

    m_engine->load(QUrl(QStringLiteral("qrc:") + screen));
    disconnect(m_engine, &QQmlEngine::warnings, m_engine, nullptr);
    if (m_engine->rootObjects().isEmpty()) {
        qCritical().noquote() << "Could not load the main screen" << screen;
        for (const QQmlError& error : qAsConst(errors))
            qCritical().noquote() << error.toString();
        return false;
    }
    s_engine = m_engine;
    static const bool exitHookInstalled = (std::atexit(releaseScreensAtExit) == 0);
    Q_UNUSED(exitHookInstalled)
    connect(qApp, &QCoreApplication::aboutToQuit, m_engine, [this] {
        delete m_engine;
        m_engine = nullptr;
    });
    qDebug() << "Init Gui done.";
    return true;
}

void GuiManager::registerQmlTypes()
{
    // The screens import these for their enums, each under its own name at version 1.0. Classes of
    // the later layers are added here, in this order, as they are built.
    const QString singleton = QStringLiteral("Reached through the context property");
    qmlRegisterType<MovisorDevice>("DeviceStateEnum", 1, 0, "DeviceState");
    qmlRegisterType<DevicesModel>("DeviceRoleEnum", 1, 0, "DeviceRoles");
    qmlRegisterType<OrvikKitModel>("OrvikKitEnum", 1, 0, "OrvikKitRole");
    qmlRegisterType<TaloKitModel>("TaloKitEnum", 1, 0, "TaloKitRole");
    qmlRegisterType<SolkaKitModel>("SolkaKitEnum", 1, 0, "SolkaKitRole");
    qmlRegisterType<HrBeltModel>("HrEnum", 1, 0, "HrRole");
    qmlRegisterType<Track>("SOLKAvectorColumnDailyStatEnum", 1, 0, "SOLKAvectorColumnDailyStat");
    qmlRegisterUncreatableType<VarnelHelper>("SoldierDefaultsEnum", 1, 0, "SoldierDefaults", singleton);
    qmlRegisterType<Track>("GonioVectorColumnEnum", 1, 0, "GonioVectorColumn");
    qmlRegisterType<ImageItem>("ImageItemType", 1, 0, "ImageItem");
    qmlRegisterType<KitModel>("KitStateStatusEnum", 1, 0, "KitStateStatus");
    qmlRegisterType<Track>("TrackEnum", 1, 0, "TrackIDs");
    qmlRegisterType<Track>("SamplingModeEnum", 1, 0, "SamplingMode");
    qmlRegisterType<SetupController>("MagnetoCalibrationEnum", 1, 0, "MagnetoCalibration");
    qmlRegisterUncreatableType<VarnelHelper>("AppEnum", 1, 0, "VarnelApp", singleton);
    qmlRegisterUncreatableType<GuiManager>("PlatFormEnum", 1, 0, "RunningPlatform",
                                           QStringLiteral("Enum holder only"));
}

void GuiManager::setContextProperties(QQmlContext* context)
{
    // Every name the screens use is published; objects of parts not built yet are null, and the
    // screens check for that before they use one.
    const auto object = [](QObject* o) { return QVariant::fromValue(o); };
    const QVariant none = object(nullptr);
    DeviceManager* devices = m_deviceManager;
    HrBeltModel* hrBelts = m_hrBeltModel ? m_hrBeltModel : (devices ? devices->getHrBeltModel() : nullptr);
    const QVector<QPair<QString, QVariant>> properties {
        { QStringLiteral("isFirstStart"), m_isFirstStart },
        { QStringLiteral("notificationHub"), object(NotificationHub::instance()) },
        { QStringLiteral("interfaceManager"), object(m_interfaceManager) },
        { QStringLiteral("devManager"), object(m_deviceManager) },
        { QStringLiteral("devModel"), object(devices ? devices->getDevicesModel() : nullptr) },
        { QStringLiteral("devOnlineModel"), object(devices ? devices->getOnlineDevicesModel() : nullptr) },
        { QStringLiteral("devOfflineModel"), object(devices ? devices->getOfflineDevicesModel() : nullptr) },
        { QStringLiteral("devUnassignedModel"),
          object(devices ? devices->getUnassignedDevicesModel() : nullptr) },
        { QStringLiteral("devDecaUnassignedAnchorsModel"),
          object(devices ? devices->getDecaUnassignedAnchorsModel() : nullptr) },
        { QStringLiteral("devDecaTagsModel"), object(devices ? devices->getDecaTagsModel() : nullptr) },
        { QStringLiteral("hrUnassignedModel"), none },
        { QStringLiteral("kitsOnlineModel"), none },
        { QStringLiteral("kitsAvailableModel"), none },
        { QStringLiteral("kitsFilteredModel"), none },
        { QStringLiteral("hrBeltModel"), object(hrBelts) },
        { QStringLiteral("kitModel"), object(m_kitModel) },
        { QStringLiteral("kitInMeasurementModel"), object(m_kitInMeasurementModel) },
        { QStringLiteral("uploadController"), none },
        { QStringLiteral("recordController"), none },
        { QStringLiteral("testController"), object(m_testController) },
        { QStringLiteral("setupController"), object(m_setupController) },
        { QStringLiteral("helper"), object(m_helper) },
        { QStringLiteral("measurementController"), none },
        { QStringLiteral("processorController"), none },
        { QStringLiteral("measurementsModel"), none },
        { QStringLiteral("filteredMeasurementsModel"), none },
        { QStringLiteral("filteredMeasurementsPendingModel"), none },
        { QStringLiteral("filteredMeasurementsActiveModel"), none },
        { QStringLiteral("filteredMeasurementsFinishedModel"), none },
        { QStringLiteral("liveController"), none },
        { QStringLiteral("fwUpdater"), none },
        { QStringLiteral("hostUpdater"), none },
        { QStringLiteral("plotterBackend"), none },
        { QStringLiteral("selectedApp"), int(m_helper->getSelectedApp()) },
        { QStringLiteral("decaNetworkStatsModel"), object(m_networkStatsModel) },
        { QStringLiteral("runningPlatform"), 2 },
        { QStringLiteral("cloudSync"), none },
    };
    for (const auto& property : properties)
        context->setContextProperty(property.first, property.second);
}
