// ctest-timeout: 900
#include "corescreens.h"
#include "devicemanager.h"
#include "guimanager.h"
#include "helper.h"
#include "interfacemanager.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "processorcontroller.h"
#include "orvikkitmodel.h"
#include "setupcontroller.h"
#include "talokitmodel.h"
#include "tracklist.h"
#include "testenv.h"
#include "varnelfactory.h"
#include "varnelhelper.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// Every edition's main screen loads with the objects that exist and null for the rest, without a
// single QML warning; an edition without screens is refused. Every page and dialogue of every
// edition opens without a warning, with null objects and with the real core object and a simulated
// sensor. The kit and recording dialogues of the editions with kits refuse to start or save with
// the reason shown, and the kit archive actions report what they did.
class TestQmlScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs initTestCase once, then init and cleanup around each data row of a test
    // function. The _data slot of the same name fills the table of rows that its partner reads
    // with QFETCH.
    void initTestCase();
    void init();
    void cleanup();
    void mainScreenLoads_data();
    void mainScreenLoads();
    void editionWithoutScreensIsRefused();
    void statusBarFollowsTheHub_data();
    void statusBarFollowsTheHub();
    void everyScreenLoadsClean_data();
    void everyScreenLoadsClean();
    void editionDialoguesSayWhy_data();
    void editionDialoguesSayWhy();
    void kitArchiveActionsReport();
    void processorChooserGreysWithTheReason();
    void openingAMeasurementShowsTheWait_data();
    void openingAMeasurementShowsTheWait();
    void dialoguesFollowTheMeasurementReadAgain_data();
    void dialoguesFollowTheMeasurementReadAgain();
    void firstFrameShowsTheBusyMark_data();
    void firstFrameShowsTheBusyMark();

private:
    // Static because qInstallMessageHandler takes a plain function pointer, which cannot carry an
    // object. For the same reason the list it fills and the handler it forwards to are static
    // members.
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& text);
    // The warnings and errors noted since the last clear. init empties it for each row, and some
    // tests empty it again after their setup so that later checks cover the screens alone.
    static QStringList s_problems;
    static QtMessageHandler s_previous;

    // Being a member, it is constructed with the test object, before the first slot runs, and
    // lives until that object is destroyed.
    TestEnv m_env;
};

QStringList TestQmlScreens::s_problems;
QtMessageHandler TestQmlScreens::s_previous = nullptr;

void TestQmlScreens::collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The program's own categories report what its objects do (a fetch refused ...), not the screens.
    const bool program = context.category && QByteArray(context.category).startsWith("vn.");
    // Counts whatever is neither debug nor info, unless its category starts with "vn.". A warning
    // of the category "qml" is noted, one of a "vn." category is not, and a message with a null
    // category counts as foreign and is noted.
    if (type != QtDebugMsg && type != QtInfoMsg && !program)
        s_problems << text;
    // Noted or not, the message goes on to the handler that was there before, so it still reaches
    // the test log.
    s_previous(type, context, text);
}

void TestQmlScreens::initTestCase()
{
    // Runs before the first test function, so the scope is in place by the time the rows write
    // their settings.
    VarnelHelper::instance().setSettingsScope("Varnel", "Varnel");
}

void TestQmlScreens::init()
{
    // Emptied before the handler goes in, so a row starts without the messages of the one before
    // it.
    s_problems.clear();
    s_previous = qInstallMessageHandler(collect);
}

void TestQmlScreens::cleanup()
{
    // Has to pair with init. If the handler stayed installed, the next init would store collect
    // itself as s_previous, and collect would then call itself without end.
    qInstallMessageHandler(s_previous);
}

// Makes a manager that knows at most a device manager, a link manager and a kit model, and gets
// null for the rest. The caller owns the result and also takes the engine that initGui leaves in
// it.
static GuiManager* makeManager(DeviceManager* devices = nullptr, InterfaceManager* interfaces = nullptr,
                               KitModel* kits = nullptr)
{
    // The arguments go by position: devices first, interfaces sixth, kits eleventh. The twelfth,
    // where EditionObjects::manager passes its kits in a measurement, stays null here, so a
    // shifted null would hand an object over as the wrong one.
    return new GuiManager(devices, nullptr, nullptr, nullptr, nullptr, interfaces, nullptr, nullptr,
                          nullptr, nullptr, kits, nullptr, nullptr, nullptr);
}

void TestQmlScreens::mainScreenLoads_data()
{
    // The edition's number as stored in the setting selectedApp, running from 0 for ORVIK to 6 for
    // MERIDON.
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("firstStart");
    // Without objects every published object is null; with them the link manager, the device manager
    // (one sensor listed) and the kit model exist.
    QTest::addColumn<bool>("withObjects");
    // The window's title begins with the edition's title, or its code name where it has none.
    QTest::addColumn<QString>("title");
    // The rows cover the editions 0 to 6. First start is tried in ORVIK and MERIDON, and the
    // objects in ORVIK and SOLKA, with no row that combines the two.
    QTest::newRow("ORVIK, first start") << 0 << true << false << "Varnel ORVIK";
    QTest::newRow("ORVIK, with objects") << 0 << false << true << "Varnel ORVIK";
    QTest::newRow("SOLKA") << 1 << false << false << "Varnel SOLKA";
    QTest::newRow("SOLKA, with objects") << 1 << false << true << "Varnel SOLKA";
    QTest::newRow("BRANDEL") << 2 << false << false << "Varnel BRANDEL";
    QTest::newRow("TALO") << 3 << false << false << "Varnel TALO";
    QTest::newRow("Qatrel") << 4 << false << false << "Varnel Testings";
    QTest::newRow("DARNOW") << 5 << false << false << "Darnow Care";
    QTest::newRow("MERIDON, first start") << 6 << true << false << "Varnel MERIDON";
}

void TestQmlScreens::mainScreenLoads()
{
    QFETCH(int, edition);
    QFETCH(bool, firstStart);
    QFETCH(bool, withObjects);
    QFETCH(QString, title);
    // Both settings are written before the manager is made, so the context properties isFirstStart
    // and selectedApp compared further down must come out as this row's values.
    Helper::instance().setSetting("selectedApp", edition);
    Helper::instance().setSetting("Gui/GuiShowWelcomeScreen", firstStart);

    // Declared before the manager and the engine on purpose. Scoped pointers are destroyed in
    // reverse order, so the engine goes first, then the manager, and the objects that the screens
    // refer to go last.
    QScopedPointer<InterfaceManager> interfaces(withObjects ? new InterfaceManager : nullptr);
    QScopedPointer<OrvikKitModel> kits(withObjects ? new OrvikKitModel : nullptr);
    QScopedPointer<DeviceManager> devices(withObjects ? new DeviceManager : nullptr);
    if (devices)
        devices->addDeviceBySerial(0x1a2b, QString());
    // In the rows without objects the three scoped pointers are empty and data() gives null, so
    // the one call serves both cases.
    QScopedPointer<GuiManager> manager(makeManager(devices.data(), interfaces.data(), kits.data()));
    QVERIFY(manager->initGui());
    QScopedPointer<QQmlApplicationEngine> engine(manager->engine());
    QCOMPARE(engine->rootContext()->contextProperty("isFirstStart").toBool(), firstStart);
    QCOMPARE(engine->rootContext()->contextProperty("selectedApp").toInt(), edition);
    // value<QObject*>() gives null for a published null object and for a name that was never set
    // alike. The comparison therefore proves presence in the rows with objects, and absence of an
    // object in the others.
    QCOMPARE(engine->rootContext()->contextProperty("interfaceManager").value<QObject*>() != nullptr, withObjects);
    for (const char* name : { "devModel", "devOnlineModel", "devOfflineModel", "devUnassignedModel",
                              "devDecaUnassignedAnchorsModel", "devDecaTagsModel", "hrBeltModel" })
        QCOMPARE(engine->rootContext()->contextProperty(name).value<QObject*>() != nullptr, withObjects);

    // value(0) returns null on an empty list, where first() would assert. The cast passes the null
    // on, so a screen that failed to load ends in the QVERIFY below.
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().value(0));
    QVERIFY(window);
    QVERIFY(ScreenRig::waitStarted(window));
    // The added space demands that the title goes on after the edition's name. "Varnel ORVIK"
    // alone would fail, as would a longer word that merely begins with it.
    QVERIFY2(window->title().startsWith(title + " "), qPrintable(window->title()));
    // Runs the event loop for a moment, so warnings from bindings and deferred work that come
    // after the start are in the list before it is checked.
    QTest::qWait(50);
    QVERIFY2(s_problems.isEmpty(), qPrintable(s_problems.join('\n')));
}

void TestQmlScreens::editionWithoutScreensIsRefused()
{
    // 7 is one past the last edition with screens, 6.
    Helper::instance().setSetting("selectedApp", 7);
    QScopedPointer<GuiManager> manager(makeManager());
    QVERIFY(!manager->initGui());
    // The refused manager still hands out an engine. The scoped pointer deletes it as in the other
    // tests, and the check is that nothing was loaded into it.
    QScopedPointer<QQmlApplicationEngine> engine(manager->engine());
    QVERIFY(engine->rootObjects().isEmpty());
    // Here a warning is wanted, unlike in the other tests. The check for an empty list must come
    // before first(), which asserts on one.
    QVERIFY(!s_problems.isEmpty());
    QVERIFY(s_problems.first().startsWith("No screens for edition 7"));
}

void TestQmlScreens::statusBarFollowsTheHub_data()
{
    // Steps are "channel:value:text", sent in order; then the bar's state is compared, and whether
    // the bar (and so the page above it) kept the height it had before the steps.
    QTest::addColumn<QStringList>("steps");
    // The expected columns from here to messageKind are not fetched in the test. QTEST compares
    // each against the bar's property by the column's name.
    QTest::addColumn<bool>("progressVisible");
    QTest::addColumn<double>("progressValue");
    QTest::addColumn<QString>("messageText");
    QTest::addColumn<QString>("messageKind");
    QTest::addColumn<bool>("keepsHeight");
    // Whether the message stays until closed (or goes after a while).
    QTest::addColumn<bool>("stays");

    QTest::newRow("progress shows") << QStringList { "io:0.5:Saving" } << true << 0.5 << "" << "info" << true << false;
    // The closing value hides the progress line but is not taken over: progressValue stays at 0.5,
    // the last value shown. The text "Saved" does not become a message either.
    QTest::newRow("1 closes") << QStringList { "io:0.5:Saving", "io:1:Saved" } << false << 0.5 << "" << "info"
                              << true << false;
    // A value of -1 ends the progress and turns its text into an error. The progress value stays
    // at 0.3, because the -1 is a signal and not an amount.
    QTest::newRow("-1 keeps the error open")
        << QStringList { "upload:0.3:Uploading", "upload:-1:Sensor 1a incomplete" }
        << false << 0.3 << "Sensor 1a incomplete" << "error" << true << true;
    // "notfound::" splits into the channel and two empty fields. This step carries no text of its
    // own; the message compared comes from the program.
    QTest::newRow("-2 shows a failure")
        << QStringList { "upload:0.3:Uploading", "notfound::" } << false << 0.3
        << "No data to download. Measurement not found or all devices offline." << "error" << true << true;
    // The same -2 on the io channel arrives as 0.0 with the progress still visible, so its values
    // cannot be mistaken for the failure signals of the upload channel.
    QTest::newRow("clamped channels never fail") << QStringList { "io:-2:Reading" } << true << 0.0 << "" << "info"
                                                 << true << false;
    QTest::newRow("warning") << QStringList { "warning::Battery low" } << false << 0.0 << "Battery low" << "warning"
                             << true << true;
    // The message takes over the line that the progress has just left, which is why the bar keeps
    // its height. It is plain information, so the timer is expected to take it away.
    QTest::newRow("the end of processing says so in the progress line's place")
        << QStringList { "process:0.4:Processing", "process:1:All processings done" } << false << 0.4
        << "All processings done" << "info" << true << false;
    // Progress and message are visible together here, so the bar needs a second line and must
    // grow. This is the one row with keepsHeight false.
    QTest::newRow("a message beside running work adds a line")
        << QStringList { "io:0.5:Saving", "warning::Battery low" } << true << 0.5 << "Battery low" << "warning"
        << false << true;
    // Processing that could not do everything says so until the text is closed.
    QTest::newRow("the end of processing names what could not be done until closed")
        << QStringList { "process:0.4:Processing", "processshort::Orientation (Madgwick): the sensor recorded no gyroscope" }
        << false << 0.4 << "Orientation (Madgwick): the sensor recorded no gyroscope" << "warning" << true << true;
}

void TestQmlScreens::statusBarFollowsTheHub()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, keepsHeight);
    QFETCH(bool, stays);
    // The rows run in ORVIK without the welcome screen and with a manager without objects, so what
    // the bar shows comes from the hub alone.
    Helper::instance().setSetting("selectedApp", 0);
    Helper::instance().setSetting("Gui/GuiShowWelcomeScreen", false);
    QScopedPointer<GuiManager> manager(makeManager());
    QVERIFY(manager->initGui());
    QScopedPointer<QQmlApplicationEngine> engine(manager->engine());
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().value(0));
    QVERIFY(ScreenRig::waitStarted(window));
    auto* bar = window->findChild<QQuickItem*>("statusBar");
    QVERIFY(bar);
    // A grab lays the window out as a frame would.
    window->grabWindow();
    // The two heights are the baseline and have to be read after the grab. Before the first layout
    // they would not be the ones the bar has on screen.
    const qreal barHeight = bar->height();
    const qreal pageHeight = window->contentItem()->height();
    // With a bar of no height the comparison of heights at the end would prove nothing.
    QVERIFY(barHeight > 0);

    // The hub is one instance shared by the whole program, while each row makes its own window and
    // bar.
    NotificationHub* hub = NotificationHub::instance();
    for (const QString& step : qAsConst(steps)) {
        // "io:0.5:Saving" gives "io", "0.5" and "Saving". An empty middle field, as in
        // "warning::Battery low", converts to 0, and the branches for such steps do not use the
        // number.
        const QStringList parts = step.split(':');
        const double value = parts.at(1).toDouble();
        // The text may hold colons of its own.
        const QString text = step.section(':', 2);
        // Section 2 runs from the third field to the end. For "processshort::Orientation
        // (Madgwick): the sensor ..." the text thus keeps its inner colon, where parts.at(2) would
        // stop at "Orientation (Madgwick)". A channel name without a branch here sends nothing.
        if (parts.at(0) == "io")
            hub->sendProgressIO(text, value);
        else if (parts.at(0) == "upload")
            hub->sendProgressUpload(text, value, 0);
        else if (parts.at(0) == "process")
            hub->sendProgressProcess(text, value);
        else if (parts.at(0) == "notfound")
            hub->sendProgressMeasurementNotFound();
        else if (parts.at(0) == "warning")
            emit hub->warning(text);
        else if (parts.at(0) == "processshort")
            hub->sendProcessingEnd(text, false);
    }
    // The properties are read right after the last step without waiting, so the bar must follow
    // the hub's signals at once.
    QTEST(bar->property("progressVisible").toBool(), "progressVisible");
    QTEST(bar->property("progressValue").toDouble(), "progressValue");
    QTEST(bar->property("messageText").toString(), "messageText");
    QTEST(bar->property("messageKind").toString(), "messageKind");
    auto* hideTimer = bar->findChild<QObject*>("statusBarHideTimer");
    QVERIFY(hideTimer);
    // The timer runs exactly when there is a message that may go by itself. "All processings done"
    // with stays false expects it running, "Battery low" with stays true expects it stopped, and
    // an empty message expects it stopped whatever stays says.
    QCOMPARE(hideTimer->property("running").toBool(), !bar->property("messageText").toString().isEmpty() && !stays);
    // Lays the window out again, as before the baseline. Without it the heights could still be
    // those from before the steps.
    window->grabWindow();
    if (keepsHeight) {
        QCOMPARE(bar->height(), barHeight);
        QCOMPARE(window->contentItem()->height(), pageHeight);
    } else {
        // The row asks for growth, not for a given number of pixels, so it does not depend on the
        // font.
        QVERIFY(bar->height() > barHeight);
    }
    QVERIFY2(s_problems.isEmpty(), qPrintable(s_problems.join('\n')));
}

namespace {

// The pages and dialogues of the screens, each opened on the main window as the screens open them:
// a page (file of qml/Components) pushed, a dialogue (file) opened, or a control (objectName)
// clicked. Properties "$serial" and "$measurement" stand for the sensor's serial text and the
// measurement.
struct Screen
{
    enum Kind { Page, Dialog, Click };
    // Used as the text of a failed check, so the log tells which screen of the loop it was.
    QString name;
    Kind kind;
    QString source;
    // Passed to the page or dialogue when it is opened. A Click entry leaves them empty, since the
    // click passes nothing on.
    QVariantMap properties;
    // Editions that show it (bit n for edition n).
    int editions;
};

// 0x7F has bits 0 to 6 set, the seven editions. The plain mask is 0x74 and the kit mask 0x0B: they
// share no bit and together make 0x7F, so each edition has exactly one of the two recording
// dialogue entries.
constexpr int kAllEditions = 0x7F;
// BRANDEL, Qatrel, DARNOW and MERIDON: the plain recording.
constexpr int kPlainEditions = (1 << 2) | (1 << 4) | (1 << 5) | (1 << 6);
// ORVIK, SOLKA and TALO: recordings and kits of their own.
constexpr int kKitEditions = (1 << 0) | (1 << 1) | (1 << 3);

QList<Screen> screens()
{
    // & binds tighter than |, so the processor chooser's mask is (0x74 without bit 2) plus bit 0,
    // which is 0x71: ORVIK, Qatrel, DARNOW and MERIDON. The export dialogue leaves out bit 1
    // because SOLKA has an entry of its own. Paths that start with "../Screens" are relative to
    // qml/Components.
    return {
        { "sensor page", Screen::Page, "SensorPage.qml", { { "serial", "$serial" } }, kAllEditions },
        { "sensor page of a sensor gone", Screen::Page, "SensorPage.qml", { { "serial", "badc0ffee" } }, kAllEditions },
        { "measurement page", Screen::Page, "MeasurementPage.qml", { { "measurement", "$measurement" } },
          kAllEditions },
        { "SOLKA statistics page", Screen::Page, "SolkaStatisticsPage.qml", { { "measurement", "$measurement" } },
          1 << 1 },
        { "error message", Screen::Dialog, "ErrorMessage.qml", {}, kAllEditions },
        { "firmware dialogue", Screen::Click, "toolbar_firmware", {}, kAllEditions },
        { "recording dialogue", Screen::Click, "measurementPanel_newRecording", {}, kPlainEditions },
        { "kit recording dialogue", Screen::Click, "measurementPanel_newRecording", {}, kKitEditions },
        { "ORVIK kit", Screen::Dialog, "../Screens/ORVIK/OrvikKitDialog.qml", {}, 1 << 0 },
        { "SOLKA kit editor", Screen::Dialog, "../Screens/SOLKA/SolkaKitDialog.qml", {}, 1 << 1 },
        { "TALO kit editor", Screen::Dialog, "../Screens/TALO/TaloKitDialog.qml", {}, 1 << 3 },
        { "export dialogue", Screen::Dialog, "ExportDialog.qml", { { "measurement", "$measurement" } },
          kAllEditions & ~(1 << 1) },
        { "SOLKA export dialogue", Screen::Dialog, "SolkaExportDialog.qml", { { "measurement", "$measurement" } },
          1 << 1 },
        { "processing dialogue", Screen::Dialog, "ProcessingDialog.qml", {}, kAllEditions },
        { "processor chooser", Screen::Dialog, "ProcessorChooserDialog.qml", { { "measurement", "$measurement" } },
          kPlainEditions & ~(1 << 2) | 1 << 0 },
        { "cloud sync dialogue", Screen::Dialog, "CloudSyncDialog.qml", {}, kAllEditions },
        { "cloud settings dialogue", Screen::Dialog, "CloudSettingsDialog.qml", {}, kAllEditions },
        { "cloud session dialogue", Screen::Dialog, "CloudSessionDialog.qml", {}, kAllEditions },
        { "plot page", Screen::Page, "../Screens/Plotters/PlotPage.qml",
          { { "measurement", "$measurement" }, { "preset", 1 } }, kAllEditions },
    };
}

QVariantMap resolved(QVariantMap properties, const QString& serial, QObject* measurement)
{
    // Values that match neither text stay untouched, such as the plot page's preset of 1. With a
    // null measurement the variant still holds a QObject pointer, so the screen receives null
    // rather than an undefined value.
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (it.value() == QLatin1String("$serial"))
            it.value() = serial;
        else if (it.value() == QLatin1String("$measurement"))
            it.value() = QVariant::fromValue(measurement);
    }
    return properties;
}

// The dialogue a click opened: the last popup made on the window.
QObject* lastDialog(QQuickWindow* window)
{
    // The window keeps its popups as a list of maps with the popup under "object". The list is
    // checked first because last() asserts on an empty one; null then tells the caller that the
    // click opened nothing.
    const QVariantList dialogs = window->property("dialogs").toList();
    return dialogs.isEmpty() ? nullptr : dialogs.last().toMap().value("object").value<QObject*>();
}

}

void TestQmlScreens::everyScreenLoadsClean_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("withObjects");
    // Indexed by the edition's number, so the order, the loop's limit of 7 and the bits of
    // kAllEditions have to change together.
    const char* names[] = { "ORVIK", "SOLKA", "BRANDEL", "TALO", "Qatrel", "DARNOW", "MERIDON" };
    for (int edition = 0; edition < 7; ++edition) {
        QTest::addRow("%s, null objects", names[edition]) << edition << false;
        QTest::addRow("%s, core object", names[edition]) << edition << true;
    }
}

void TestQmlScreens::everyScreenLoadsClean()
{
    QFETCH(int, edition);
    QFETCH(bool, withObjects);
    // A row fills one of the two: core with the real objects, or manager with null ones. The
    // window comes from whichever was made, and the loop over the screens is the same for both.
    QScopedPointer<CoreScreens> core;
    QScopedPointer<GuiManager> manager;
    QQuickWindow* window = nullptr;
    // Used as it stands in the rows with null objects, where no device manager can know it. With
    // the core object it is replaced by the simulated sensor's serial.
    QString serial = QStringLiteral("1a2b");
    Measurement* measurement = nullptr;
    if (withObjects) {
        core.reset(new CoreScreens(edition));
        window = core->window;
        QVERIFY(window);
        SimSensorLink* link = core->plug();
        QVERIFY(link);
        // The screens take the serial as hexadecimal text, while the sensor holds it as a number.
        serial = Helper::toHex(link->sensor()->values().serial);
        auto* measurements = core->object<MeasurementController>("measurementController");
        // The id goes in as hexadecimal text and is looked up as a number: "5eed0001" is
        // 0x5eed0001.
        QVERIFY(measurements->addMeasurementOnHost(QStringLiteral("5eed0001")));
        measurement = measurements->getMeasurement(0x5eed0001);
        QVERIFY(measurement);
        // Gives the measurement a sensor, so the pages that list its devices have an entry to
        // show.
        measurement->addDevice(link->sensor()->values().serial);
        // What the core object says while it starts is not the screens'.
        s_problems.clear();
    } else {
        // The settings come before the manager, as in the other tests, so that the right edition's
        // screens are loaded.
        CoreScreens::prepareSettings(edition);
        manager.reset(makeManager());
        QVERIFY(manager->initGui());
        window = ScreenRig::mainWindow(manager->engine());
        QVERIFY(ScreenRig::waitStarted(window));
    }
    for (const Screen& screen : screens()) {
        // TALO is edition 3, so its bit is 8. 8 & 0x74 is 0 and the plain recording entry is
        // skipped; 8 & 0x0B is 8 and the kit recording entry is opened.
        if (!(screen.editions & (1 << edition)))
            continue;
        const QVariantMap properties = resolved(screen.properties, serial, measurement);
        // Stays null when a click finds no target, so a missing button fails in the same check as
        // a screen that did not open.
        QObject* opened = nullptr;
        if (screen.kind == Screen::Page)
            opened = ScreenRig::openPage(window, screen.source, properties);
        else if (screen.kind == Screen::Dialog)
            opened = ScreenRig::openDialog(window, screen.source, properties);
        else if (ScreenRig::click(window, screen.source))
            opened = lastDialog(window);
        QVERIFY2(opened, qPrintable(screen.name));
        // A page's content scrolls far enough to show its last section whole.
        if (auto* scroller = opened->findChild<QQuickItem*>(QStringLiteral("pageScroller"))) {
            auto* column = opened->findChild<QQuickItem*>(QStringLiteral("pageColumn"));
            QVERIFY(column);
            // The column's lower edge must lie within the scrolled content: a column at y 20 that
            // is 900 high needs a contentHeight of at least 920. Screens without a pageScroller
            // skip the check.
            QVERIFY2(scroller->property("contentHeight").toReal() >= column->y() + column->height(), qPrintable(screen.name));
        }
        // A download in progress and its end, as every page with a download bar shows them.
        NotificationHub::instance()->sendProgressUpload(QStringLiteral("Download in progress"), 0.4, 120);
        // Leaves the screen time to draw the running download before the end follows. Sent back to
        // back, the first state might never be shown.
        QTest::qWait(50);
        NotificationHub::instance()->sendProgressUpload(QStringLiteral("all downloads done"), 1.0, 0);
        // A page goes back to the main page and a dialogue is closed through its own method, so
        // the next entry starts from the main screen.
        if (screen.kind == Screen::Page)
            ScreenRig::popAll(window);
        else
            QMetaObject::invokeMethod(opened, "close");
        // Lets the closing run while the list is watched, since bindings that lose their object
        // often warn only at that point.
        QTest::qWait(20);
        // Checked for each screen, so a warning is reported with the name of the screen that
        // caused it.
        QVERIFY2(s_problems.isEmpty(), qPrintable(screen.name + ": " + s_problems.join('\n')));
    }
    // In this mode the test took the engine from the manager and has to delete it. That happens
    // here, while the manager is still alive; a row with the core object has no manager and skips
    // it.
    if (manager)
        delete manager->engine();
}

// The objects of a running edition: one sensor (offline) known, the edition's kit models and setup.
struct EditionObjects {
    EditionObjects()
    {
        // Two sensors are listed, although none is connected. A TALO kit needs a left and a right
        // one, and the tests build the kit "Runner" from these two serials.
        devices.addDeviceBySerial(0x1a2b, QString());
        devices.addDeviceBySerial(0x3c4d, QString());
        // The calls below pass no edition, so both tests that use this struct write selectedApp
        // before they make it.
        VarnelFactory* factory = VarnelFactory::instance();
        // Two models over the same devices and measurements, told apart by the flag: false for the
        // general list of kits, true for the kits in a measurement. GuiManager takes them as its
        // eleventh and twelfth arguments.
        kits.reset(factory->getKitModel(false, devices.getDevicesModel(), &measurements));
        kitsInMeasurement.reset(factory->getKitModel(true, devices.getDevicesModel(), &measurements));
        // Both models are used without a null check, so the struct suits editions with kit models.
        // The tests make it for 0, 1 and 3.
        kits->setDeviceManager(&devices);
        kitsInMeasurement->setDeviceManager(&devices);
        setup.reset(factory->getSetupController(&scheduler, &measurements));
    }
    // The caller owns the manager, which gets plain pointers to the members here. The struct
    // therefore has to outlive it, and both tests declare the struct first.
    GuiManager* manager()
    {
        return new GuiManager(&devices, setup.data(), nullptr, nullptr, &measurements, nullptr, nullptr, nullptr,
                              nullptr, nullptr, kits.data(), kitsInMeasurement.data(), nullptr, nullptr);
    }
    // The order of the members matters. The scheduler takes the address of devices, and
    // destruction runs backwards: setup and the kit models go before the measurements, the
    // scheduler and the devices they were made with.
    DeviceManager devices;
    MessageScheduler scheduler { &devices };
    MeasurementController measurements;
    QScopedPointer<KitModel> kits;
    QScopedPointer<KitModel> kitsInMeasurement;
    QScopedPointer<SetupController> setup;
};

void TestQmlScreens::editionDialoguesSayWhy_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("withObjects");
    // Why the recording dialogue refuses to start, and why a new kit cannot be saved once named.
    QTest::addColumn<QString>("startBlocker");
    // Empty for ORVIK, where the test skips the part about new kits.
    QTest::addColumn<QString>("kitBlocker");
    QTest::newRow("ORVIK") << 0 << false << "Recording is not available." << "";
    QTest::newRow("ORVIK, with objects") << 0 << true << "No sensor is online." << "";
    QTest::newRow("SOLKA") << 1 << false << "Recording is not available." << "Kits are not available.";
    QTest::newRow("SOLKA, with objects") << 1 << true << "Choose at least one ready kit."
                                         << "Choose the hip sensor.";
    QTest::newRow("TALO") << 3 << false << "Recording is not available." << "Kits are not available.";
    QTest::newRow("TALO, with objects") << 3 << true << "Choose at least one kit whose two sensors are online."
                                        << "Choose the left and the right sensor.";
}

// Opened from the main screen's own buttons and rows.
void TestQmlScreens::editionDialoguesSayWhy()
{
    QFETCH(int, edition);
    QFETCH(bool, withObjects);
    QFETCH(QString, startBlocker);
    QFETCH(QString, kitBlocker);
    Helper::instance().setSetting("selectedApp", edition);
    Helper::instance().setSetting("Gui/GuiShowWelcomeScreen", false);
    // Kits left on disk by an earlier row would show up in the lists, so the folder goes before
    // the kit models are made. removeRecursively also succeeds when there is no such folder.
    QVERIFY(QDir(VarnelHelper::instance().getKitsPath()).removeRecursively());
    QScopedPointer<EditionObjects> objects(withObjects ? new EditionObjects : nullptr);
    QString kitId;
    // The cast succeeds for TALO's model alone among these editions. For the others, and without
    // objects, kitId stays empty and the part about an existing kit is skipped.
    if (auto* talo = objects ? qobject_cast<TaloKitModel*>(objects->kits.data()) : nullptr)
        kitId = talo->createKitQML("Runner", "1a2b", "3c4d");
    QScopedPointer<GuiManager> manager(objects ? objects->manager() : makeManager());
    QVERIFY(manager->initGui());
    QScopedPointer<QQmlApplicationEngine> engine(manager->engine());
    QQuickWindow* window = ScreenRig::mainWindow(engine.data());
    QVERIFY(window);
    QVERIFY(ScreenRig::waitStarted(window));
    // Indexed by edition: 3 gives "talo" and so "taloRecordingDialog". The empty entry holds the
    // place of edition 2, which has no row here.
    const QString prefix = QStringList { "orvik", "solka", "", "talo" }.at(edition);

    QVERIFY(ScreenRig::click(window, "measurementPanel_newRecording"));
    // The dialogue may come some time after the click, so it is waited for, and its opened state
    // separately, as an opening dialogue exists before it is open.
    QObject* recording = ScreenRig::waitFor(window, prefix + "RecordingDialog");
    QVERIFY(recording);
    QTRY_VERIFY(recording->property("opened").toBool());
    QCOMPARE(recording->property("blocker").toString(), startBlocker);
    // The reason and the button have to agree: while a blocker is shown, nothing can be started.
    QVERIFY(!ScreenRig::find(recording, "startButton")->property("enabled").toBool());
    QVERIFY(QMetaObject::invokeMethod(recording, "close"));
    // Waits until the dialogue is really gone, as it could otherwise still cover the buttons
    // clicked next.
    QTRY_VERIFY(!recording->property("visible").toBool());

    // A new kit (not in ORVIK, whose recordings make the kits), then an existing one.
    QObject* kitDialog = nullptr;
    if (edition != 0) {
        // Without a kit model New kit is disabled; the editor still opens clean and says why.
        if (withObjects) {
            QVERIFY(ScreenRig::click(window, "kitPanel_action"));
        } else {
            QVariant opened;
            // An empty id asks the editor for a new kit. The call goes straight to the panel's
            // method because the disabled button would not react to a click.
            QVERIFY(QMetaObject::invokeMethod(ScreenRig::find(window, "kitPanel"), "edit",
                                              Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, QString())));
        }
        kitDialog = ScreenRig::waitFor(window, prefix + "KitDialog");
        QVERIFY(kitDialog);
        QTRY_VERIFY(kitDialog->property("opened").toBool());
        QObject* save = ScreenRig::find(kitDialog, "saveKit");
        QVERIFY(save);
        // Unnamed, nothing can be saved; named, what is still missing is said.
        QVERIFY(!save->property("enabled").toBool());
        // Setting the name makes the blocker's binding run at once, so the reason can be read on
        // the next line without waiting.
        kitDialog->setProperty("name", "Kit A");
        QCOMPARE(kitDialog->property("blocker").toString(), kitBlocker);
        // Ties the button to the reason: it is enabled exactly when no blocker is left.
        QCOMPARE(save->property("enabled").toBool(), kitBlocker.isEmpty());
        QVERIFY(QMetaObject::invokeMethod(kitDialog, "close"));
        QTRY_VERIFY(!kitDialog->property("visible").toBool());
    }
    if (!kitId.isEmpty()) {
        // Reached in the TALO row with objects only, so kitDialog was set above. The click must
        // open that same dialogue object again, now filled with the kit's name.
        QObject* row = ScreenRig::waitFor(window, "kitRow_" + kitId);
        QVERIFY(ScreenRig::click(row));
        QTRY_VERIFY(kitDialog->property("opened").toBool());
        QCOMPARE(kitDialog->property("name").toString(), QString("Runner"));
        // The kit has a name and both sensors, so nothing blocks saving. This is the counterpart
        // to the refused new kit above.
        QVERIFY(ScreenRig::find(kitDialog, "saveKit")->property("enabled").toBool());
    }
    QTest::qWait(50);
    QVERIFY2(s_problems.isEmpty(), qPrintable(s_problems.join('\n')));
}

void TestQmlScreens::kitArchiveActionsReport()
{
    // Runs in TALO, whose kit can be made from two serials without a sensor being online.
    Helper::instance().setSetting("selectedApp", 3);
    Helper::instance().setSetting("Gui/GuiShowWelcomeScreen", false);
    QVERIFY(QDir(VarnelHelper::instance().getKitsPath()).removeRecursively());
    EditionObjects objects;
    // The cast relies on edition 3 being set above. The kit is made before the screens load, so
    // there is something to export.
    qobject_cast<TaloKitModel*>(objects.kits.data())->createKitQML("Runner", "1a2b", "3c4d");
    QScopedPointer<GuiManager> manager(objects.manager());
    QVERIFY(manager->initGui());
    QScopedPointer<QQmlApplicationEngine> engine(manager->engine());
    QQuickWindow* window = ScreenRig::mainWindow(engine.data());
    QVERIFY(ScreenRig::waitStarted(window));
    QObject* panel = ScreenRig::find(window, "kitPanel");
    QObject* bar = ScreenRig::find(window, "statusBar");
    QVERIFY(panel && bar);
    QTemporaryDir target;
    QVERIFY(target.isValid());

    // A cancelled dialogue writes nothing and says so.
    QVariant done;
    // Functions written in QML take and return QVariant, so the return value and the argument must
    // be declared as exactly that type or invokeMethod does not find them. The empty text stands
    // for a dialogue closed without a choice.
    QVERIFY(QMetaObject::invokeMethod(panel, "exportTo", Q_RETURN_ARG(QVariant, done), Q_ARG(QVariant, QString())));
    QVERIFY(!done.toBool());
    QCOMPARE(bar->property("messageKind").toString(), QString("warning"));
    QVERIFY(QDir(target.path()).isEmpty());
    QVERIFY(QMetaObject::invokeMethod(panel, "importFrom", Q_RETURN_ARG(QVariant, done), Q_ARG(QVariant, QString())));
    QVERIFY(!done.toBool());
    QVERIFY(bar->property("messageText").toString().startsWith("Import cancelled"));

    // The folder chosen gets the archive; importing it again reports success.
    const QUrl folder = QUrl::fromLocalFile(target.path());
    // The folder is passed as a URL, the form in which QML file dialogues return a choice.
    QVERIFY(QMetaObject::invokeMethod(panel, "exportTo", Q_RETURN_ARG(QVariant, done), Q_ARG(QVariant, folder)));
    QVERIFY(done.toBool());
    QCOMPARE(bar->property("messageKind").toString(), QString("info"));
    // The archive's name varies after "KitsExport_", so it is found by pattern. Exactly one match
    // also shows that the cancelled export left none here.
    const QStringList archives = QDir(target.path()).entryList({ "KitsExport_*.zip" });
    QCOMPARE(archives.size(), 1);
    const QUrl archive = QUrl::fromLocalFile(target.filePath(archives.first()));
    QVERIFY(QMetaObject::invokeMethod(panel, "importFrom", Q_RETURN_ARG(QVariant, done), Q_ARG(QVariant, archive)));
    QVERIFY(done.toBool());
    // The kit was still in the model when its own archive was imported, so the count must be 1 and
    // not 2: an import of a known kit does not double it.
    QTRY_COMPARE(objects.kits->rowCount(), 1);

    // A file that is not an archive is refused with an error that stays.
    QFile junk(target.filePath("junk.zip"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a zip");
    // Closing writes the buffered bytes out, so the import reads the file with its content.
    junk.close();
    QVERIFY(QMetaObject::invokeMethod(panel, "importFrom", Q_RETURN_ARG(QVariant, done),
                                      Q_ARG(QVariant, QUrl::fromLocalFile(junk.fileName()))));
    QVERIFY(!done.toBool());
    // This refusal has a dialogue of its own, unlike the cancelled import, which left just a
    // warning in the status bar.
    QObject* error = ScreenRig::waitFor(window, "errorMessage");
    QVERIFY(error);
    QTRY_VERIFY(error->property("opened").toBool());
    QVERIFY(error->property("text").toString().contains("junk.zip"));
    // The refusal is also logged; nothing else may warn.
    QStringList unexpected;
    // Messages that name the junk file belong to the expected refusal. The remaining ones are
    // gathered and shown together, and they cover the whole test, not just the last import.
    for (const QString& problem : qAsConst(s_problems)) {
        if (!problem.contains(junk.fileName()))
            unexpected << problem;
    }
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join('\n')));
}

void TestQmlScreens::processorChooserGreysWithTheReason()
{
    // ORVIK, a recording of the gyroscope alone: what needs the accelerometer is greyed out with the
    // reason, and a click on it queues nothing; what the gyroscope suffices for is offered.
    CoreScreens core(0);
    QVERIFY(core.window);
    auto* measurements = core.object<MeasurementController>("measurementController");
    QVERIFY(measurements->addMeasurementOnHost(QStringLiteral("5eed0002")));
    Measurement* measurement = measurements->getMeasurement(0x5eed0002);
    QVERIFY(measurement);
    // The device is named here by hexadecimal text and below by number: "a1" is 0xa1.
    measurement->addDevice("a1");
    // The tracks go in before the dialogue opens, so it already finds them when it works out what
    // the sensor recorded.
    for (quint16 track : { 288, 289, 290 })
        QVERIFY(measurement->getDeviceTrackList(0xa1)->getTrack(track, true));
    // What was logged while the core object started and the measurement was made does not count
    // against the dialogue.
    s_problems.clear();
    // The pointer is wrapped as QObject*, so the variant carries that type and not Measurement*.
    QObject* dialog = ScreenRig::openedDialog(core.window, "ProcessorChooserDialog.qml",
                                              { { "measurement", QVariant::fromValue<QObject*>(measurement) } });
    QVERIFY(dialog);
    // Every entry's text, the longest reasons too, is shown whole within its line(s).
    for (int index = 0; QObject* entry = ScreenRig::find(dialog, QStringLiteral("processorChooser_%1").arg(index));
         ++index) {
        auto* text = entry->property("contentItem").value<QQuickItem*>();
        QVERIFY(text);
        // An item that is not a text has no contentWidth. The variant is then invalid and the
        // check fails, instead of passing with a width of 0.
        const QVariant width = text->property("contentWidth");
        const QVariant height = text->property("contentHeight");
        // Half a pixel is allowed for rounding: a text 200.4 wide in an item of 200 passes, one of
        // 201 does not.
        QVERIFY2(width.isValid() && width.toReal() <= text->width() + 0.5 && height.toReal() <= text->height() + 0.5,
                 qPrintable(QStringLiteral("cut off: ") + entry->property("text").toString()));
    }
    // "Acceleration, earth referenced" and "Gyroscope offset compensation".
    QObject* earth = ScreenRig::find(dialog, "processorChooser_4");
    // The number in the object name is also the one passed to run below.
    QObject* offset = ScreenRig::find(dialog, "processorChooser_7");
    QVERIFY(earth && offset);
    QVERIFY(!earth->property("enabled").toBool());
    // The reason stands on a second line of the same text, so the greyed entry explains itself
    // without a tooltip.
    QCOMPARE(earth->property("text").toString(),
             QStringLiteral("Acceleration, earth referenced\nthe sensor recorded no accelerometer"));
    QVERIFY(offset->property("enabled").toBool());
    QVERIFY(ScreenRig::screenshot(core.window, "ORVIK", "processor-chooser-greyed"));
    auto* processing = core.object<ProcessorController>("processorController");
    QVERIFY(processing);
    // Calls run directly, past the disabled entry. So the refusal is tested in the function
    // itself: no job is queued and the dialogue stays open for another choice.
    QMetaObject::invokeMethod(dialog, "run", Q_ARG(QVariant, 4));
    QCOMPARE(processing->queuedJobCount(), 0);
    QVERIFY(dialog->property("opened").toBool());
    // A choice that runs: the window shows that it works until the processing has started.
    QObject* busy = ScreenRig::find(core.window, "windowBusy");
    QVERIFY(busy);
    // The mark has to be hidden first. Otherwise finding it visible after the run would not show
    // that the run turned it on.
    QVERIFY(!busy->property("visible").toBool());
    // Listens before the run starts, so a progress signal sent early in it is not missed.
    QSignalSpy ended(NotificationHub::instance(), &NotificationHub::progressProcess);
    QMetaObject::invokeMethod(dialog, "run", Q_ARG(QVariant, 7));
    // Read right after the call without waiting: run must turn the mark on before it returns, or
    // the window would look idle until the processing starts.
    QVERIFY(busy->property("visible").toBool());
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!busy->property("visible").toBool(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 30000);
    // The job has to be over before the core object goes out of scope, and its messages have to be
    // in the list for the check that follows.
    QVERIFY(processing->waitForProcessing(30000));
    QVERIFY2(s_problems.isEmpty(), qPrintable(s_problems.join('\n')));
}

void TestQmlScreens::openingAMeasurementShowsTheWait_data()
{
    QTest::addColumn<int>("edition");
    // Two editions because a TALO run is opened from a list of its own kind; the steps of the test
    // are the same for both.
    QTest::newRow("measurement") << 0;
    QTest::newRow("TALO run") << 3;
}

void TestQmlScreens::openingAMeasurementShowsTheWait()
{
    QFETCH(int, edition);
    // Its page reads what is stored: the window shows that it works until the page is there.
    CoreScreens core(edition);
    QVERIFY(core.window);
    auto* measurements = core.object<MeasurementController>("measurementController");
    QVERIFY(measurements->addMeasurementOnHost(QStringLiteral("5eed0003")));
    // The row appears in the list after the measurement was added, so it is waited for and not
    // looked up at once.
    QObject* row = ScreenRig::waitFor(core.window, "measurementRow_5eed0003");
    QVERIFY(row);
    QObject* busy = ScreenRig::find(core.window, "windowBusy");
    QVERIFY(busy);
    QVERIFY(ScreenRig::click(row));
    // Both checks stand right after the click without waiting. The mark must be up already while
    // the page does not exist yet, which shows that the page is made later and not within the
    // click.
    QVERIFY(busy->property("visible").toBool());
    QVERIFY(!ScreenRig::find(core.window, "measurementPage"));
    QVERIFY(ScreenRig::waitFor(core.window, "measurementPage"));
    // The page being there is not enough: the mark has to go as well, or the window would seem
    // busy for good.
    QTRY_VERIFY(!busy->property("visible").toBool());
}

void TestQmlScreens::dialoguesFollowTheMeasurementReadAgain_data()
{
    // The button on the measurement's page, the object name of the dialogue it opens, and an entry
    // in it that must be enabled for this measurement.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("dialogName");
    QTest::addColumn<QString>("offered");
    // Entry 7 is the one that gyroscope tracks suffice for, as in the test of the processor
    // chooser, so it is enabled for the measurement made here.
    QTest::newRow("processing") << "measurementPage_process" << "processorChooserDialog" << "processorChooser_7";
    QTest::newRow("export") << "measurementPage_export" << "exportDialog" << "exportDialog_export";
}

void TestQmlScreens::dialoguesFollowTheMeasurementReadAgain()
{
    // A sync brought a new copy of the measurement while a dialogue is open on it: the list is read
    // again, and the dialogue works on the object listed now instead of greying out on the one let go.
    QFETCH(QString, button);
    QFETCH(QString, dialogName);
    QFETCH(QString, offered);
    CoreScreens core(0);
    QVERIFY(core.window);
    auto* measurements = core.object<MeasurementController>("measurementController");
    QVERIFY(measurements->addMeasurementOnHost(QStringLiteral("5eed0004")));
    // A QPointer turns null when its object is destroyed. That is how the test can later wait for
    // the old copy to be let go without touching freed memory.
    QPointer<Measurement> before = measurements->getMeasurement(0x5eed0004);
    QVERIFY(before);
    before->setLabel(QStringLiteral("Gyroscope only"));
    before->addDevice("a1");
    for (quint16 track : { 288, 289, 290 })
        QVERIFY(before->getDeviceTrackList(0xa1)->getTrack(track, true));
    // The list is read again from what is stored, so the label, the device and the tracks must be
    // on disk before the reload.
    QVERIFY(before->saveToDiskImmediate());
    QObject* row = ScreenRig::waitFor(core.window, "measurementRow_5eed0004");
    QVERIFY(row && ScreenRig::click(row));
    QObject* page = ScreenRig::waitFor(core.window, "measurementPage");
    QVERIFY(page);
    // Looked up anew on each try, because the button may not exist yet when the page appears, and
    // is clicked once it is enabled.
    QTRY_VERIFY(ScreenRig::find(page, button) && ScreenRig::find(page, button)->property("enabled").toBool());
    QVERIFY(ScreenRig::click(page, button));
    QObject* dialog = ScreenRig::waitFor(core.window, dialogName);
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QObject* choice = ScreenRig::find(dialog, offered);
    // Must hold before the reload, or the same check at the end could not tell a dialogue that
    // recovered from one that never worked.
    QVERIFY(choice && choice->property("enabled").toBool());

    s_problems.clear();
    measurements->reloadStorables();
    // The list may be empty for a moment while it is read, hence the check for null. If the old
    // copy is already gone, before.data() is null and the second half holds for whatever object is
    // listed.
    QTRY_VERIFY_WITH_TIMEOUT(measurements->getMeasurement(0x5eed0004)
                                     && measurements->getMeasurement(0x5eed0004) != before.data(),
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(!before, 30000);
    // Fetched after both waits, so it is the object that stays in the list and not the one being
    // let go.
    Measurement* now = measurements->getMeasurement(0x5eed0004);
    // The cast makes both sides QObject*, as the comparison needs equal types.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->property("measurement").value<QObject*>(), static_cast<QObject*>(now), 30000);
    QVERIFY(dialog->property("opened").toBool());
    // choice was found before the reload, so the dialogue is also expected to keep its entries and
    // not rebuild them.
    QTRY_VERIFY(choice->property("enabled").toBool());
    QVERIFY2(s_problems.isEmpty(), qPrintable(s_problems.join('\n')));
}

void TestQmlScreens::firstFrameShowsTheBusyMark_data()
{
    QTest::addColumn<int>("edition");
    QTest::newRow("ORVIK") << 0;
    QTest::newRow("SOLKA") << 1;
    QTest::newRow("BRANDEL") << 2;
}

// The whole program started as its main() does: the window's first frame shows the busy mark alone,
// however long the first drawing of its bars and panels then takes; they follow and the mark goes.
void TestQmlScreens::firstFrameShowsTheBusyMark()
{
    QFETCH(int, edition);
    // Comes before the program object is made, which then starts in this edition.
    CoreScreens::prepareSettings(edition);
    auto varnel = std::make_unique<Varnel>();
    // Runs however the function is left, also when a QVERIFY returns early. The screens are
    // released first, while the objects they show still exist, and the program is destroyed after
    // that.
    const auto release = qScopeGuard([&varnel] {
        varnel->guiManager()->releaseScreens();
        varnel.reset();
    });
    QQuickWindow* window = ScreenRig::mainWindow(varnel->guiManager()->engine());
    QVERIFY(window);
    // Cast to QQuickItem for isVisible(), which also takes hidden parents into account, so the
    // values tell what is really shown.
    auto* busy = qobject_cast<QQuickItem*>(ScreenRig::find(window, "windowBusy"));
    auto* pages = qobject_cast<QQuickItem*>(ScreenRig::find(window, "pageStack"));
    auto* bar = qobject_cast<QQuickItem*>(ScreenRig::find(window, "statusBar"));
    QVERIFY(busy && pages && bar);
    // Read while the scene is handed to the renderer: the GUI thread waits then.
    QAtomicInt frames = 0;
    // The three start with the opposite of what is expected, so the test fails if the handler
    // never stored anything.
    bool busyShown = false;
    bool pagesShown = true;
    bool barShown = true;
    // Goes before the values it writes.
    QObject watch;
    // Connected before the window is waited for, so the first frame is not missed. The direct
    // connection runs the handler on the thread that emits the signal, within the synchronisation;
    // a queued one would see a later state.
    connect(window, &QQuickWindow::afterSynchronizing, &watch, [&] {
        // fetchAndAdd returns the old count, which is 0 for the first frame alone. Later frames
        // are counted but do not overwrite the values.
        if (frames.fetchAndAddOrdered(1) == 0) {
            busyShown = busy->isVisible();
            pagesShown = pages->isVisible();
            barShown = bar->isVisible();
        }
    }, Qt::DirectConnection);
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    // The values are read once a frame was counted. They need not be atomic, as the GUI thread is
    // held until the handler has returned.
    QTRY_VERIFY_WITH_TIMEOUT(frames.loadAcquire() > 0, 30000);
    QVERIFY(busyShown);
    QVERIFY(!pagesShown);
    QVERIFY(!barShown);
    // The second half of the promise: the pages and the bar follow, and the mark goes after them.
    // The long timeouts leave room for a slow first drawing.
    QTRY_VERIFY_WITH_TIMEOUT(pages->isVisible() && bar->isVisible(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!busy->isVisible(), 30000);
    // Shows that the main page was really filled, and not just that its empty stack became
    // visible.
    QVERIFY(ScreenRig::find(window, "measurementPanel"));
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc output
// has to be included after it.
QTEST_MAIN(TestQmlScreens)
#include "tst_qmlscreens_gui.moc"
