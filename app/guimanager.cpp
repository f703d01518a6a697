/*
 * Brings up the QML user interface and takes it down before the objects it shows. initGui chooses
 * renderer and style, creates the engine, registers the QML types, sets the context properties and
 * only then loads the edition's main.qml, because the screens look up both while they load. The
 * controllers and models are borrowed pointers, whereas the engine is created and deleted here.
 * s_engine is a second reference to the engine that clears itself, so that an exit handler can
 * still delete the screens if releaseScreens has not done so.
 */
#include "guimanager.h"

#include "cloudsync.h"
#include "devicemanager.h"
#include "firmwareupdater.h"
#include "hostsoftwareupdater.h"
#include "livecontroller.h"
#include "filteredhrbeltmodel.h"
#include "filteredkitsmodel.h"
#include "filteredmeasurementsmodel.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementsmodel.h"
#include "orvikkit.h"
#include "plotterbackend.h"
#include "plotterbackendparameters.h"
#include "processor.h"
#include "plotpresets.h"
#include "processorcontroller.h"
#include "recordcontroller.h"
#include "messages/settingcommands.h"
#include "solkakit.h"
#include "talokit.h"
#include "testcase.h"
#include "uploadcontroller.h"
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
// ended from elsewhere.
QPointer<QQmlApplicationEngine> s_engine;

// Reaches the engine through s_engine and needs no GuiManager. The QPointer is null once
// releaseScreens has deleted the engine, so after a normal shutdown this does nothing. Without an
// application object the engine is left alone.
void releaseScreensAtExit()
{
    if (s_engine && QCoreApplication::instance())
        delete s_engine.data();
}
}

// Only stores the pointers: none of these objects is deleted here, so they must outlive the
// screens. The helper is the one member taken from its singleton instead of a parameter. That call
// also makes sure the singleton exists before initGui installs its exit handler.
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

// The steps depend on their order: resources before the lookup of main.qml, renderer and style
// before any window, types and context properties before the load. On failure the engine stays
// allocated until releaseScreens is called.
bool GuiManager::initGui()
{
    // Must be settled before setContextProperties, which hands the screens a copy of the flag.
    if (Helper::instance().getSetting(QStringLiteral("Gui/GuiShowWelcomeScreen")).toBool())
        m_isFirstStart = true;

    ensureQmlResources();
    // Without OpenGL (remote sessions, virtual machines, the offscreen platform) Qt Quick would
    // abort on the first window; draw with the software renderer there instead.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && !QOpenGLContext().create()) {
        // A value already set in QT_QUICK_BACKEND skips the OpenGL probe altogether, so an
        // explicit choice of renderer from the environment is kept.
        qWarning() << "No OpenGL available: the screens are drawn by the software renderer.";
        // Takes effect only if it is set before the first QQuickWindow is created, hence before
        // the engine loads anything.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    }
    // The style is process-wide and fixed once the first screen is loaded.
    if (QQuickStyle::name() != QLatin1String("Material"))
        QQuickStyle::setStyle(QStringLiteral("Material"));
    // The engine gets no parent, so destroying the GuiManager does not delete it; releaseScreens
    // or the exit handler has to.
    m_engine = new QQmlApplicationEngine();

    // Load errors reach us through this signal; keep them for the report below.
    QList<QQmlError> errors;
    // The lambda holds a reference to the local list, so the connection must not outlive this
    // function. Each way out from here on therefore disconnects it first; a new early return has
    // to do the same.
    connect(m_engine, &QQmlEngine::warnings, m_engine,
            [&errors](const QList<QQmlError>& warnings) { errors.append(warnings); });

    // Both calls come before the load: an import of an unregistered module would make main.qml
    // fail, and bindings would meet undefined names.
    registerQmlTypes();
    setContextProperties(m_engine->rootContext());

    // The code name selects the directory: a code name of Abc gives /qml/Screens/Abc/main.qml,
    // which is tested below as the resource file :/qml/Screens/Abc/main.qml and loaded as the URL
    // qrc:/qml/Screens/Abc/main.qml.
    const QString codeName = m_helper->getAppCodeName();
    const QString screen = QStringLiteral("/qml/Screens/") + codeName + QStringLiteral("/main.qml");
    // An empty code name is refused by itself, since the path would then have an empty directory
    // part. Checking the file first lets the log name the edition instead of giving a general load
    // error.
    if (codeName.isEmpty() || !QFile::exists(QLatin1Char(':') + screen)) {
        qCritical().noquote() << "No screens for edition" << m_helper->getSelectedApp()
                              << "(" + screen + ")";
        disconnect(m_engine, &QQmlEngine::warnings, m_engine, nullptr);
        return false;
    }

    // A qrc URL is loaded synchronously, so the root objects and the collected errors are complete
    // when this returns.
    m_engine->load(QUrl(QStringLiteral("qrc:") + screen));
    disconnect(m_engine, &QQmlEngine::warnings, m_engine, nullptr);
    // load() returns nothing; an empty list of root objects is the sign that the screen could not
    // be created. Warnings alone do not count as failure, and they are printed only in this
    // branch.
    if (m_engine->rootObjects().isEmpty()) {
        qCritical().noquote() << "Could not load the main screen" << screen;
        for (const QQmlError& error : qAsConst(errors))
            qCritical().noquote() << error.toString();
        return false;
    }
    // Set only after a successful load, so the exit handler never deals with an engine whose
    // screen failed to load.
    s_engine = m_engine;
    // The static makes the registration happen once per process, even if initGui runs again. Exit
    // handlers and static destructors run in reverse order, and the helper singleton was
    // constructed before this point, so the screens go before the helper does.
    static const bool exitHookInstalled = (std::atexit(releaseScreensAtExit) == 0);
    Q_UNUSED(exitHookInstalled)
    connect(qApp, &QCoreApplication::aboutToQuit, m_engine, [this] { releaseScreens(); });
    qDebug() << "Init Gui done.";
    return true;
}

// May be called repeatedly: the pointer is cleared after the delete, and deleting null does
// nothing. This matters because both the end of the event loop and the owner's shutdown call it.
// Deleting the engine also clears s_engine.
void GuiManager::releaseScreens()
{
    delete m_engine;
    m_engine = nullptr;
}

// One C++ class may appear under several module names, because each module stands for one enum the
// screens use. The module and type strings are the contract with the QML imports; changing one
// here breaks the screens that import it.
void GuiManager::registerQmlTypes()
{
    // The screens import these for their enums, each under its own name at version 1.0.
    const QString singleton = QStringLiteral("Reached through the context property");
    // Kit models hand kits to the screens, which hand them back to the setup.
    qRegisterMetaType<Kit*>("Kit*");
    // The arguments are module, major version, minor version and QML name: a screen importing
    // DeviceStateEnum 1.0 reaches the enums of MovisorDevice through DeviceState.
    qmlRegisterType<MovisorDevice>("DeviceStateEnum", 1, 0, "DeviceState");
    qmlRegisterType<DevicesModel>("DeviceRoleEnum", 1, 0, "DeviceRoles");
    qmlRegisterType<OrvikKitModel>("OrvikKitEnum", 1, 0, "OrvikKitRole");
    // KitState is also the type name in TaloKitStateEnum and SolkaKitStateEnum, each time for a
    // different class, so the imported module decides which kit's states are meant.
    qmlRegisterType<OrvikKit>("OrvikKitStateEnum", 1, 0, "KitState");
    qmlRegisterType<OrvikKit>("OrvikKitAttributeEnum", 1, 0, "OrvikKitAttribute");
    qmlRegisterType<TaloKitModel>("TaloKitEnum", 1, 0, "TaloKitRole");
    qmlRegisterType<TaloKit>("TaloKitStateEnum", 1, 0, "KitState");
    qmlRegisterType<TaloKit>("TaloKitAttributeEnum", 1, 0, "TaloKitAttribute");
    qmlRegisterType<Measurement>("TALO_MeasurementAttributesEnum", 1, 0, "TALO_MeasurementAttributes");
    qmlRegisterType<Measurement>("KELDA_MeasurementAttributesEnum", 1, 0, "KELDA_MeasurementAttributes");
    qmlRegisterType<SolkaKit>("SOLKAUserTagsEnum", 1, 0, "SOLKAUserTags");
    qmlRegisterType<SolkaKitModel>("SolkaKitEnum", 1, 0, "SolkaKitRole");
    qmlRegisterType<SolkaKit>("SolkaKitAttributeEnum", 1, 0, "SolkaKitAttribute");
    qmlRegisterType<SolkaKit>("SolkaKitStateEnum", 1, 0, "KitState");
    qmlRegisterType<HrBeltModel>("HrEnum", 1, 0, "HrRole");
    qmlRegisterType<Track>("SOLKAvectorColumnDailyStatEnum", 1, 0, "SOLKAvectorColumnDailyStat");
    // The helper is a singleton, so it is registered as uncreatable: its enums can be read, while
    // an attempt to create one in QML fails with the given message.
    qmlRegisterUncreatableType<VarnelHelper>("SoldierDefaultsEnum", 1, 0, "SoldierDefaults", singleton);
    qmlRegisterType<SolkaKit>("SoldierValueSourceEnum", 1, 0, "SoldierValueSource");
    qmlRegisterType<Track>("GonioVectorColumnEnum", 1, 0, "GonioVectorColumn");
    // Unlike the enum holders, this is a visual item that screens can place and that paints
    // itself.
    qmlRegisterType<ImageItem>("ImageItemType", 1, 0, "ImageItem");
    qmlRegisterType<HostSoftwareUpdater>("UpdaterStatesEnum", 1, 0, "UpdaterStates");
    qmlRegisterType<KitModel>("KitStateStatusEnum", 1, 0, "KitStateStatus");
    qmlRegisterType<SetPowerMan>("PowerManagersEnum", 1, 0, "PowerManagers");
    qmlRegisterType<Track>("TrackEnum", 1, 0, "TrackIDs");
    qmlRegisterType<Track>("SamplingModeEnum", 1, 0, "SamplingMode");
    qmlRegisterType<SetupController>("MagnetoCalibrationEnum", 1, 0, "MagnetoCalibration");
    qmlRegisterUncreatableType<VarnelHelper>("AppEnum", 1, 0, "VarnelApp", singleton);
    qmlRegisterType<Processor>("QuaternionAlgoEnum", 1, 0, "QuaternionAlgo");
    qmlRegisterType<Measurement>("MeasurementStateEnum", 1, 0, "MeasurementState");
    qmlRegisterType<Measurement>("StateStatusEnum", 1, 0, "StateStatus");
    qmlRegisterType<Measurement>("MeasurementStatusEnum", 1, 0, "MeasurementStatus");
    qmlRegisterType<ProcessorController>("ProcessorEnum", 1, 0, "Processors");
    qmlRegisterType<PlotterBackend>("PlottersEnum", 1, 0, "AvailablePlotters");
    qmlRegisterType<PlotterBackend>("PlotterTypes", 1, 0, "PlotterTypes");
    qmlRegisterType<TestCase>("TestCaseEnum", 1, 0, "TestType");
    qmlRegisterType<TestCase>("ResultCodeEnum", 1, 0, "ResultCode");
    // GuiManager has no default constructor, which qmlRegisterType would require, so only the
    // uncreatable form is possible.
    qmlRegisterUncreatableType<GuiManager>("PlatFormEnum", 1, 0, "RunningPlatform",
                                           QStringLiteral("Enum holder only"));
    qmlRegisterType<PlotterBackendParameters>("PlotterBackendParameters", 1, 0, "BackendParams");
    // The 3D charts' module names the series type without its namespace; one type under both names.
    qRegisterMetaType<QtDataVisualization::QAbstract3DSeries*>("QAbstract3DSeries*");
}

// Takes a snapshot of the members: an object set on the manager afterwards does not reach the
// screens. setHostSoftwareUpdater and setCloudSync must therefore be called before initGui.
void GuiManager::setContextProperties(QQmlContext* context)
{
    // Every name the screens use is published; an object not handed in (tests build the manager
    // with only some) is null, and the screens check for that before they use one.
    const auto object = [](QObject* o) { return QVariant::fromValue(o); };
    DeviceManager* devices = m_deviceManager;
    MeasurementController* measurements = m_measurementController;
    // A belt model handed to the constructor wins; otherwise the device manager's own is used, and
    // without a device manager the name is published as null.
    HrBeltModel* hrBelts = m_hrBeltModel ? m_hrBeltModel : (devices ? devices->getHrBeltModel() : nullptr);
    // Plain values such as isFirstStart and selectedApp are copied, so screens do not see later
    // changes to them. The plot presets are read from the resources while this list is built; if
    // that fails, an empty list is published and the start goes on.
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
        { QStringLiteral("hrUnassignedModel"),
          object(devices ? devices->getUnassignedHrBeltsModel() : nullptr) },
        { QStringLiteral("kitsOnlineModel"), object(devices ? devices->getKitsOnlineModel() : nullptr) },
        { QStringLiteral("kitsAvailableModel"), object(devices ? devices->getKitsAvailableModel() : nullptr) },
        { QStringLiteral("kitsFilteredModel"), object(devices ? devices->getKitsFilteredModel() : nullptr) },
        { QStringLiteral("hrBeltModel"), object(hrBelts) },
        { QStringLiteral("kitModel"), object(m_kitModel) },
        { QStringLiteral("kitInMeasurementModel"), object(m_kitInMeasurementModel) },
        { QStringLiteral("uploadController"), object(m_uploadController) },
        { QStringLiteral("recordController"), object(m_recordController) },
        { QStringLiteral("testController"), object(m_testController) },
        { QStringLiteral("setupController"), object(m_setupController) },
        { QStringLiteral("helper"), object(m_helper) },
        { QStringLiteral("measurementController"), object(m_measurementController) },
        { QStringLiteral("processorController"), object(m_processorController) },
        { QStringLiteral("measurementsModel"), object(measurements ? measurements->getMeasurementsModel() : nullptr) },
        { QStringLiteral("filteredMeasurementsModel"),
          object(measurements ? measurements->getFilteredMeasurementsModel() : nullptr) },
        { QStringLiteral("filteredMeasurementsPendingModel"),
          object(measurements ? measurements->getFilteredMeasurementsPendingModel() : nullptr) },
        { QStringLiteral("filteredMeasurementsActiveModel"),
          object(measurements ? measurements->getFilteredMeasurementsActiveModel() : nullptr) },
        { QStringLiteral("filteredMeasurementsFinishedModel"),
          object(measurements ? measurements->getFilteredMeasurementsFinishedModel() : nullptr) },
        { QStringLiteral("liveController"), object(m_liveController) },
        { QStringLiteral("fwUpdater"), object(m_firmwareUpdater) },
        { QStringLiteral("hostUpdater"), object(m_hostSoftwareUpdater) },
        { QStringLiteral("plotterBackend"), object(m_plotterBackend) },
        { QStringLiteral("plotPresets"), PlotPresets::load() },
        { QStringLiteral("selectedApp"), int(m_helper->getSelectedApp()) },
        { QStringLiteral("decaNetworkStatsModel"), object(m_networkStatsModel) },
        { QStringLiteral("runningPlatform"), 2 },
        { QStringLiteral("cloudSync"), object(m_cloudSync) },
    };
    for (const auto& property : properties)
        context->setContextProperty(property.first, property.second);
}
