#include "fixturemeasurement.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementsmodel.h"
#include "solkameasurementscreens.h"
#include "notificationhub.h"
#include "processorcontroller.h"
#include "solkakit.h"
#include "storagepaths.h"
#include "storeduses.h"
#include "testenv.h"
#include "track.h"

#include <QApplication>
#include <QPointer>
#include <QtTest>

// What a measurement's page offers beyond its download, in the soldiers' edition: processing with
// its dialogue (the kits least advanced first, Abort) or the overall progress of the automatic
// mode, Delete held back while the measurement is processed, and the export dialogues, which store
// their choices and refuse an export without a file kind.
namespace {

constexpr quint64 kMeasurementId = 0x7e51;
constexpr quint64 kKitA = 0x6a1;
constexpr quint64 kKitB = 0x6a2;

// Stands in for the controllers the dialogues call.
class CallRecorder : public QObject
{
    Q_OBJECT
public:
    int aborts = 0;
    QList<QObject*> exported;
public Q_SLOTS:
    void abortProcessing() { ++aborts; }
    void exportMeasurement(QObject* measurement) { exported << measurement; }
};

}

class TestMeasurementScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void processingDialogueListsTheKits();
    void automaticProgress_data();
    void automaticProgress();
    void processedFromItsPage();
    void exportDialogueStoresItsChoices_data();
    void exportDialogueStoresItsChoices();
    void solkaExportDialogueStoresItsChoices_data();
    void solkaExportDialogueStoresItsChoices();
    void pageFollowsTheMeasurementReadAgain();
    void plotPageFollowsTheMeasurementReadAgain();
    void statisticsPageFollowsTheMeasurementReadAgain();
    void deleteRefusedDuringADownloadSaysWhy();
    void pagesOfAMeasurementNoLongerListedClose_data();
    void pagesOfAMeasurementNoLongerListedClose();

private:
    // Lists the measurement again, from disk, when it is no longer listed.
    bool listMeasurement();
    // Reads the list again and waits until the listed object replaced the one before, which is gone.
    bool readAgain();
    QObject* openPlotPage(QObject* page) const;
    QObject* openStatisticsPage() const;
    // Whether the plot page shows m with every line holding points.
    static bool plotShows(QObject* plot, QObject* m);
    bool writeMeasurement();
    QObject* openMeasurementPage() { return m_screens.openMeasurementPage(measurement(), 2); }
    Measurement* measurement() const { return m_screens.measurements->getMeasurement(kMeasurementId); }
    bool kitsInState(int state) const;
    QQuickWindow* window() const { return m_screens.core->window; }

    TestEnv m_env;
    SolkaMeasurementScreens m_screens;
};

// Two soldiers' kits, downloaded and not processed.
bool TestMeasurementScreens::writeMeasurement()
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1780000000);
    FixtureMeasurement m(kMeasurementId, FixtureMeasurement::kSolkaType, start, start.addSecs(3600));
    m.measurement->setLabel(QStringLiteral("March"));
    const QList<QPair<quint64, quint64>> kits { { kKitA, 0x41c0 }, { kKitB, 0x41c1 } };
    for (const auto& kit : kits) {
        SolkaKitFixture fixture;
        fixture.kitId = kit.first;
        fixture.name = QStringLiteral("Soldier %1").arg(kit.first == kKitA ? 'A' : 'B');
        fixture.hipSerial = kit.second;
        fixture.state = SolkaKit::STATE_UPLOADED;
        // Its hip sensor's recording downloaded.
        if (!m.addScalars(kit.second, Track::MPU9250_ACC_X_RAW, { { 0, 1.0 }, { 1, 0.5 } }) || !m.addSolkaKit(fixture))
            return false;
        m.measurement->setDeviceUploaded(kit.second);
    }
    return m.save();
}

void TestMeasurementScreens::initTestCase()
{
    QVERIFY(m_env.isValid());
    // The kits are processed from their page, not after their download.
    SolkaMeasurementScreens::prepare();
    QVERIFY(writeMeasurement());
    QVERIFY(m_screens.start(kMeasurementId));
}

void TestMeasurementScreens::cleanupTestCase()
{
    m_screens.core.reset();
}

void TestMeasurementScreens::cleanup()
{
    ScreenRig::popAll(window());
    QTest::qWait(50);
}

bool TestMeasurementScreens::kitsInState(int state) const
{
    for (quint64 id : { kKitA, kKitB }) {
        MeasurementKit* kit = measurement()->getKit(id);
        if (!kit || kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt() != state)
            return false;
    }
    return true;
}

// The page that asked for the processing shows the hub's snapshots in its dialogue, least advanced
// kit first; Abort asks the controller.
void TestMeasurementScreens::processingDialogueListsTheKits()
{
    ScreenRig::WarningGuard guard;
    QObject* page = openMeasurementPage();
    QVERIFY(page);
    QVERIFY(QMetaObject::invokeMethod(page, "markRequested"));
    NotificationHub::instance()->sendNewProcessingState(
            1, 5, { { "Soldier D", "80" }, { "Soldier A", "5" }, { "Soldier C", "47" }, { "Soldier B", "12" } });
    QObject* dialog = ScreenRig::waitFor(window(), "processingDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(ScreenRig::text(dialog, "processingDialog_count"), QString("1 of 5 kits processed"));
    QStringList shown;
    for (int i = 0; i < 4; ++i) {
        QObject* row = ScreenRig::find(dialog, QStringLiteral("processingDialog_kit_%1").arg(i));
        QVERIFY(row);
        shown << row->property("kitName").toString() + " " + row->property("percent").toString();
    }
    QCOMPARE(shown, QStringList({ "Soldier A 5", "Soldier B 12", "Soldier C 47", "Soldier D 80" }));

    CallRecorder recorder;
    dialog->setProperty("processing", QVariant::fromValue<QObject*>(&recorder));
    QVERIFY(ScreenRig::click(dialog, "processingDialog_abort"));
    QCOMPARE(recorder.aborts, 1);
    auto* processing = m_screens.core->object<ProcessorController>("processorController");
    dialog->setProperty("processing", QVariant::fromValue<QObject*>(processing));
    // The end text closes it and lets the measurement go.
    NotificationHub::instance()->sendProgressProcess(QStringLiteral("All processings aborted"), -1.0);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(!page->property("processing").toBool());
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

void TestMeasurementScreens::automaticProgress_data()
{
    QTest::addColumn<int>("processed");
    QTest::addColumn<QStringList>("percents");
    QTest::addColumn<double>("expected");
    // Two kits in the measurement, whatever total the snapshot names.
    QTest::newRow("none started") << 0 << QStringList() << 0.0;
    QTest::newRow("one half way") << 0 << QStringList { "50" } << 0.25;
    QTest::newRow("one done, one running") << 1 << QStringList { "30" } << 0.65;
    QTest::newRow("both running") << 0 << QStringList { "40", "90" } << 0.65;
    QTest::newRow("not a number counts 0") << 1 << QStringList { "x" } << 0.5;
    QTest::newRow("all done") << 2 << QStringList() << 1.0;
}

// Kits processed after their download (not asked for by the page): the page shows the overall
// progress instead of the dialogue.
void TestMeasurementScreens::automaticProgress()
{
    QFETCH(int, processed);
    QFETCH(QStringList, percents);
    QFETCH(double, expected);
    ScreenRig::WarningGuard guard;
    QObject* page = openMeasurementPage();
    QVERIFY(page);
    QMap<QString, QString> states;
    for (int i = 0; i < percents.size(); ++i)
        states.insert(QStringLiteral("Kit %1").arg(i), percents.at(i));
    NotificationHub::instance()->sendNewProcessingState(processed, 4, states);
    QTRY_COMPARE(page->property("automaticProgress").toDouble(), expected);
    QVERIFY(ScreenRig::find(page, "measurementPage_automaticProgress")->property("visible").toBool());
    QObject* dialog = ScreenRig::find(window(), "processingDialog");
    QVERIFY(!dialog || !dialog->property("visible").toBool());
    NotificationHub::instance()->sendProgressProcess(QStringLiteral("All processings done"), 1.0);
    QTRY_COMPARE(page->property("automaticProgress").toDouble(), -1.0);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// "Process all" on the page: Delete is held back until the end text, the status bar ends with it,
// and both kits are processed. Statistics, greyed with the reason before, then opens; a second
// "Process all" has nothing to do and says so.
void TestMeasurementScreens::processedFromItsPage()
{
    auto* processing = m_screens.core->object<ProcessorController>("processorController");
    QVERIFY(processing);
    QObject* page = openMeasurementPage();
    QVERIFY(page);
    QVERIFY(kitsInState(SolkaKit::STATE_UPLOADED));
    QObject* remove = ScreenRig::find(page, "measurementPage_delete");
    QVERIFY(remove && remove->property("enabled").toBool());
    QObject* statistics = ScreenRig::find(page, "measurementPage_statistics");
    QObject* reason = ScreenRig::find(page, "measurementPage_statisticsBlocker");
    QVERIFY(statistics && reason);
    QVERIFY(!statistics->property("enabled").toBool());
    QVERIFY(reason->property("visible").toBool());
    QVERIFY2(reason->property("text").toString().contains("no kit processed yet"),
             qPrintable(reason->property("text").toString()));

    QObject* bar = ScreenRig::find(window(), "statusBar");
    QVERIFY(bar);
    bar->setProperty("messageText", QString());
    QVERIFY(ScreenRig::click(page, "measurementPage_processAll"));
    QVERIFY(!remove->property("enabled").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(bar->property("messageText").toString(), QString("All processings done"), 30000);
    QTRY_VERIFY(kitsInState(SolkaKit::STATE_PROCESSED));
    QVERIFY(remove->property("enabled").toBool());
    QVERIFY(!page->property("processing").toBool());
    QTRY_VERIFY(statistics->property("enabled").toBool());
    QVERIFY(!reason->property("visible").toBool());

    bar->setProperty("messageText", QString());
    QVERIFY(ScreenRig::click(page, "measurementPage_processAll"));
    QTRY_COMPARE_WITH_TIMEOUT(bar->property("messageText").toString(),
                              QString("No kit to process: every kit is processed already"), 30000);
    QVERIFY(remove->property("enabled").toBool());
}

void TestMeasurementScreens::exportDialogueStoresItsChoices_data()
{
    QTest::addColumn<bool>("single");
    QTest::addColumn<bool>("separate");
    QTest::addColumn<bool>("fixedWidth");
    QTest::addColumn<int>("separator");
    QTest::addColumn<bool>("refused");
    QTest::newRow("one file, tabs") << true << false << false << 1 << false;
    QTest::newRow("per sensor, commas, fixed") << false << true << true << 0 << false;
    QTest::newRow("both") << true << true << false << 0 << false;
    QTest::newRow("no file kind") << false << false << true << 0 << true;
}

void TestMeasurementScreens::exportDialogueStoresItsChoices()
{
    QFETCH(bool, single);
    QFETCH(bool, separate);
    QFETCH(bool, fixedWidth);
    QFETCH(int, separator);
    QFETCH(bool, refused);
    ScreenRig::WarningGuard guard;
    Helper& settings = Helper::instance();
    settings.setSetting("Exporter/exportSeparationChar", QStringLiteral("\t"));
    settings.setSetting("Exporter/exportSingleCSVFile", true);
    settings.setSetting("Exporter/exportSeparateCSVFiles", false);
    settings.setSetting("Exporter/exportFixedWidth", false);
    CallRecorder recorder;
    QObject* dialog = ScreenRig::openedDialog(window(), QStringLiteral("ExportDialog.qml"),
                                              { { "measurement", QVariant::fromValue<QObject*>(measurement()) },
                                                { "controller", QVariant::fromValue<QObject*>(&recorder) } });
    QVERIFY(dialog);
    ScreenRig::find(dialog, "exportDialog_single")->setProperty("checked", single);
    ScreenRig::find(dialog, "exportDialog_separate")->setProperty("checked", separate);
    ScreenRig::find(dialog, "exportDialog_fixedWidth")->setProperty("checked", fixedWidth);
    ScreenRig::find(dialog, "exportDialog_separator")->setProperty("currentIndex", separator);
    QVERIFY(ScreenRig::click(dialog, "exportDialog_export"));

    if (refused) {
        QCOMPARE(ScreenRig::text(dialog, "exportDialog_refusal"), QString("Please select at least one file to export!"));
        QVERIFY(dialog->property("opened").toBool());
        QVERIFY(recorder.exported.isEmpty());
        // Nothing stored.
        QCOMPARE(settings.getSetting("Exporter/exportFixedWidth").toString(), QString("false"));
        QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
    } else {
        QCOMPARE(recorder.exported, QList<QObject*>({ measurement() }));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(settings.getSetting("Exporter/exportSingleCSVFile").toString(), QVariant(single).toString());
        QCOMPARE(settings.getSetting("Exporter/exportSeparateCSVFiles").toString(), QVariant(separate).toString());
        QCOMPARE(settings.getSetting("Exporter/exportFixedWidth").toString(), QVariant(fixedWidth).toString());
        QCOMPARE(settings.getSetting("Exporter/exportSeparationChar").toString(), separator == 0 ? QString(",") : QString("\t"));
    }
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

void TestMeasurementScreens::solkaExportDialogueStoresItsChoices_data()
{
    QTest::addColumn<bool>("expert");
    QTest::newRow("user") << false;
    QTest::newRow("expert") << true;
}

// Each box flipped from what is stored is stored; the raw data's box is there in expert mode only,
// and its setting is left alone otherwise.
void TestMeasurementScreens::solkaExportDialogueStoresItsChoices()
{
    QFETCH(bool, expert);
    ScreenRig::WarningGuard guard;
    Helper& settings = Helper::instance();
    settings.setSetting("ExpertMode", expert);
    const QStringList keys { "export2sRawData", "export64HzRawData", "export60sData", "exportDailyReport",
                             "exportCombinedDailyReport" };
    const QList<bool> stored { true, false, true, false, false };
    for (int i = 0; i < keys.size(); ++i)
        settings.setSetting("SOLKA/" + keys.at(i), stored.at(i));
    CallRecorder recorder;
    QObject* dialog = ScreenRig::openedDialog(window(), QStringLiteral("SolkaExportDialog.qml"),
                                              { { "measurement", QVariant::fromValue<QObject*>(measurement()) },
                                                { "controller", QVariant::fromValue<QObject*>(&recorder) } });
    QVERIFY(dialog);
    for (int i = 0; i < keys.size(); ++i) {
        QObject* box = ScreenRig::find(dialog, "solkaExportDialog_" + keys.at(i));
        QVERIFY(box);
        QCOMPARE(box->property("checked").toBool(), stored.at(i));
        QCOMPARE(box->property("visible").toBool(), i != 1 || expert);
        box->setProperty("checked", !stored.at(i));
    }
    QVERIFY(ScreenRig::click(dialog, "solkaExportDialog_export"));
    QCOMPARE(recorder.exported, QList<QObject*>({ measurement() }));
    for (int i = 0; i < keys.size(); ++i) {
        const bool expected = i == 1 && !expert ? stored.at(i) : !stored.at(i);
        QCOMPARE(settings.getSetting("SOLKA/" + keys.at(i)).toString(), QVariant(expected).toString());
    }
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// A sync that brought a new copy of the open measurement reads its category again: the page shows
// the object listed now instead of the one let go (which would leave it blank).
void TestMeasurementScreens::pageFollowsTheMeasurementReadAgain()
{
    QObject* page = openMeasurementPage();
    QVERIFY(page);
    QPointer<Measurement> before = measurement();
    QCOMPARE(page->property("pageTitle").toString(), QStringLiteral("March"));
    m_screens.measurements->reloadStorables();
    QTRY_VERIFY_WITH_TIMEOUT(measurement() && measurement() != before.data(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(page->property("measurement").value<QObject*>(), static_cast<QObject*>(measurement()),
                              30000);
    QTRY_VERIFY_WITH_TIMEOUT(!before, 30000);
    QCOMPARE(page->property("pageTitle").toString(), QStringLiteral("March"));
    QTRY_COMPARE_WITH_TIMEOUT(page->property("kits").toList().size(), 2, 30000);
    QVERIFY(ScreenRig::find(page, "measurementPage_delete")->property("enabled").toBool());
}

bool TestMeasurementScreens::listMeasurement()
{
    if (measurement())
        return true;
    if (!writeMeasurement())
        return false;
    m_screens.measurements->reloadStorables();
    return QTest::qWaitFor([this] { return measurement() != nullptr; }, 30000);
}

bool TestMeasurementScreens::readAgain()
{
    QPointer<Measurement> before = measurement();
    m_screens.measurements->reloadStorables();
    return QTest::qWaitFor([&] { return !before && measurement(); }, 30000);
}

QObject* TestMeasurementScreens::openPlotPage(QObject* page) const
{
    // The button waits for the sensors' track lists, read on a pool thread.
    QObject* button = ScreenRig::find(page, "measurementPage_plot_1");
    if (!button || !QTest::qWaitFor([button] { return button->property("enabled").toBool(); }, 30000)
        || !ScreenRig::click(button))
        return nullptr;
    return ScreenRig::waitFor(window(), "plotPage", 30000);
}

QObject* TestMeasurementScreens::openStatisticsPage() const
{
    return ScreenRig::openPage(window(), QStringLiteral("SolkaStatisticsPage.qml"),
                               { { "measurement", QVariant::fromValue<QObject*>(measurement()) } });
}

bool TestMeasurementScreens::plotShows(QObject* plot, QObject* m)
{
    QObject* chart = ScreenRig::find(plot, "plotPage_chart");
    QObject* item = chart ? chart->property("item").value<QObject*>() : nullptr;
    if (!item || plot->property("measurement").value<QObject*>() != m || item->property("measurement").value<QObject*>() != m
        || plot->property("busy").toBool())
        return false;
    const QVariantList lines = item->property("series").toList();
    for (const QVariant& line : lines) {
        if (!line.value<QObject*>() || line.value<QObject*>()->property("count").toInt() == 0)
            return false;
    }
    return !lines.isEmpty();
}

// A plot opened from the page follows the object read again and asks for its points anew, instead
// of an empty page naming no sensor.
void TestMeasurementScreens::plotPageFollowsTheMeasurementReadAgain()
{
    QObject* page = openMeasurementPage();
    QVERIFY(page);
    QPointer<QObject> plot = openPlotPage(page);
    QVERIFY(plot);
    QTRY_VERIFY_WITH_TIMEOUT(plotShows(plot, measurement()), 30000);
    QVERIFY(readAgain());
    QTRY_VERIFY_WITH_TIMEOUT(plot && plotShows(plot, measurement()), 30000);
    QVERIFY(!ScreenRig::find(plot, "plotPage_empty")->property("visible").toBool());
}

// The statistics opened on the measurement follow the object read again, with its kits.
void TestMeasurementScreens::statisticsPageFollowsTheMeasurementReadAgain()
{
    QVERIFY(openMeasurementPage());
    QPointer<QObject> statistics = openStatisticsPage();
    QVERIFY(statistics);
    QObject* title = ScreenRig::find(statistics, "pageTitle");
    QObject* kits = ScreenRig::find(statistics, "solkaKitChoice");
    QVERIFY(title && kits);
    QTRY_VERIFY(title->property("text").toString().contains("March"));
    QVERIFY(readAgain());
    QObject* current = measurement();
    QTRY_COMPARE_WITH_TIMEOUT(statistics->property("measurement").value<QObject*>(), current, 30000);
    QCOMPARE(ScreenRig::find(statistics, "solkaDailyView")->property("measurement").value<QObject*>(), current);
    QVERIFY2(title->property("text").toString().contains("March"), qPrintable(title->property("text").toString()));
    QTRY_COMPARE_WITH_TIMEOUT(kits->property("count").toInt(), 2, 30000);
}

// Delete is greyed while a download runs; one refused (a download of the measurement waits in its
// sensor's queue) keeps the page and says why until the message is closed.
void TestMeasurementScreens::deleteRefusedDuringADownloadSaysWhy()
{
    QPointer<QObject> page = openMeasurementPage();
    QVERIFY(page);
    QObject* remove = ScreenRig::find(page, "measurementPage_delete");
    QVERIFY(remove && remove->property("enabled").toBool());
    NotificationHub::instance()->sendProgressUpload(QStringLiteral("Downloading"), 0.3, 10.0);
    QTRY_VERIFY(!remove->property("enabled").toBool());
    NotificationHub::instance()->sendProgressUpload(QStringLiteral("Download done"), 1.0, 0.0);
    QTRY_VERIFY(remove->property("enabled").toBool());

    // What the download controller holds for a download queued for the measurement.
    StoredClaim queued = StoredUses::claim(StoredUses::Kind::Write, StoredUses::keyOf(kMeasurementId));
    QVERIFY(queued.isHeld());
    QVERIFY(ScreenRig::click(remove));
    QObject* confirm = ScreenRig::find(page, "measurementPage_confirmDelete");
    QTRY_VERIFY(confirm && confirm->property("visible").toBool());
    QVERIFY(ScreenRig::click(window(), "measurementPage_confirmDelete_confirm"));
    QObject* message = ScreenRig::waitFor(window(), "errorMessage", 30000);
    QVERIFY(message);
    QTRY_VERIFY(message->property("visible").toBool());
    const QString text = message->property("text").toString();
    QVERIFY2(text.contains("was not deleted") && text.contains("download"), qPrintable(text));
    QVERIFY(measurement());
    QVERIFY(page && page->property("visible").toBool());
    QVERIFY(ScreenRig::click(window(), "errorMessageClose"));
    QTRY_VERIFY(!message->property("visible").toBool());
    QVERIFY(page && page->property("visible").toBool());
    QVERIFY(measurement());
}

void TestMeasurementScreens::pagesOfAMeasurementNoLongerListedClose_data()
{
    // Deleted by other work here, or not listed once the list is read again (a sync dropped it).
    QTest::addColumn<bool>("deleted");
    // What is open on top of the measurement's page.
    QTest::addColumn<QString>("above");
    QTest::newRow("deleted, page alone") << true << QString();
    QTest::newRow("deleted, export dialogue") << true << "solkaExportDialog";
    QTest::newRow("not read again, plot") << false << "plotPage";
    QTest::newRow("not read again, statistics") << false << "solkaStatisticsPage";
}

// A page whose measurement is no longer listed goes back to the list, with what was open on it, and
// one line says why until it is closed.
void TestMeasurementScreens::pagesOfAMeasurementNoLongerListedClose()
{
    QFETCH(bool, deleted);
    QFETCH(QString, above);
    QVERIFY(listMeasurement());
    QPointer<QObject> page = openMeasurementPage();
    QVERIFY(page);
    QPointer<QObject> opened;
    if (above == "plotPage") {
        opened = openPlotPage(page);
    } else if (above == "solkaStatisticsPage") {
        opened = openStatisticsPage();
    } else if (!above.isEmpty()) {
        QVERIFY(ScreenRig::click(page, "measurementPage_export"));
        opened = ScreenRig::waitFor(window(), above, 30000);
        QTRY_VERIFY(opened && opened->property("visible").toBool());
    }
    QVERIFY(above.isEmpty() || opened);
    QObject* stack = ScreenRig::find(window(), "pageStack");
    QVERIFY(stack);
    const int depth = stack->property("depth").toInt();

    const QString id = measurement()->getMeasurementIdString();
    if (deleted) {
        QCOMPARE(m_screens.measurements->getMeasurementsModel()->deleteMeasurement(id), QString());
    } else {
        QVERIFY(QFile::remove(measurement()->getAbsoluteFileName()));
        QVERIFY(QDir(StoragePaths::measurementFolder(kMeasurementId)).removeRecursively());
        m_screens.measurements->reloadStorables();
    }
    QObject* message = ScreenRig::waitFor(window(), "errorMessage", 30000);
    QVERIFY(message);
    QTRY_VERIFY_WITH_TIMEOUT(message->property("visible").toBool(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(stack->property("depth").toInt(), 1, 30000);
    QVERIFY(depth > 1);
    QVERIFY(!measurement());
    QTRY_VERIFY(!opened || !opened->property("visible").toBool());
    QCOMPARE(message->property("text").toString(), QStringLiteral("The measurement \"March\" is no longer stored here."));
    QVERIFY(ScreenRig::click(window(), "errorMessageClose"));
    QTRY_VERIFY(!message->property("visible").toBool());
}

QTEST_MAIN(TestMeasurementScreens)
#include "tst_measurementscreens_gui.moc"
