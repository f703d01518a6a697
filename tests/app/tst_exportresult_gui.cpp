/*
 * Exports one small stored measurement through the real dialogs and checks what is left on the
 * screen: a summary with file count and folder, or an error text. initTestCase saves the
 * measurement to disk before the screens exist and then loads it back through the measurement
 * controller, from which the tests fetch it by its id. All tests share one window, so an error
 * message raised by one is closed again before the next waits for its own. The handler for opening
 * folders is replaced only while exportEndIsShown runs.
 */
#include "corescreens.h"
#include "fixturemeasurement.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "testenv.h"

#include <QDesktopServices>
#include <QtTest>

#include <memory>

// The end of an export as the user sees it: the window says how many files were written and where,
// and opens that folder on request; a failed export says why, until it is closed.
namespace {

constexpr quint64 kMeasurementId = 0xe5a1;
constexpr quint64 kSensor = 0x3a07;
constexpr int kOrvik = 0;

// Stands in for the desktop: the folders it was asked to show.
class FolderOpener : public QObject
{
    Q_OBJECT
public:
    QStringList opened;
public Q_SLOTS:
    // QDesktopServices calls this by its name, so it must stay a slot that takes one QUrl. Plain
    // paths are kept, so they compare directly with the exports folder.
    void open(const QUrl& url) { opened << url.toLocalFile(); }
};

}

class TestExportResult : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void exportEndIsShown_data();
    void exportEndIsShown();
    void folderWithoutFileManager();

private:
    // Declared before m_core and therefore destroyed after it.
    TestEnv m_env;
    std::unique_ptr<CoreScreens> m_core;
    // Looked up in m_core by initTestCase and not deleted here.
    MeasurementController* m_measurements = nullptr;
};

void TestExportResult::initTestCase()
{
    QVERIFY(m_env.isValid());
    CoreScreens::prepareSettings(kOrvik);
    Varnel::installHooks();
    {
        // The block ends the fixture's life before the screens are built, so the measurement the
        // tests see was read from disk.
        const QDateTime start(QDate(2026, 3, 2), QTime(9, 0, 0), Qt::UTC);
        FixtureMeasurement m(kMeasurementId, 0, start, start.addSecs(60), 100);
        m.measurement->setLabel(QStringLiteral("Lab Walk"));
        // Two tracks of one sensor: with the combined file they make the 3 files expected when one
        // file per track is asked for as well.
        QVERIFY(m.addScalars(kSensor, 272, QMap<quint32, double> { { 0, 1.5 }, { 1, -2.25 } }));
        QVERIFY(m.addScalars(kSensor, 273, QMap<quint32, double> { { 0, 0.5 }, { 1, 0.25 } }));
        QVERIFY(m.save());
    }
    m_core = std::make_unique<CoreScreens>(kOrvik, false);
    QVERIFY(m_core->window);
    m_measurements = m_core->object<MeasurementController>("measurementController");
    QVERIFY(m_measurements);
    // The measurement is waited for below rather than expected as soon as this call returns.
    m_measurements->reloadStorables();
    QTRY_VERIFY_WITH_TIMEOUT(m_measurements->getMeasurement(kMeasurementId), 30000);
    // Its tracks read, as its page has them read when it opens.
    m_measurements->getMeasurement(kMeasurementId)->loadMeasurementDataFromDisk();
    QVERIFY(m_measurements->getMeasurement(kMeasurementId)->isDataLoaded());
}

void TestExportResult::cleanupTestCase()
{
    m_core.reset();
}

void TestExportResult::exportEndIsShown_data()
{
    QTest::addColumn<bool>("perSensor");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("shown");
    QTest::newRow("one file") << false << false << "1 file(s) of Lab Walk written to:";
    QTest::newRow("one file and one per track") << true << false << "3 file(s) of Lab Walk written to:";
    // %1 stands for the exports folder, which is known only at run time and is filled in where the
    // text is compared.
    QTest::newRow("folder blocked") << false << true << "The export of Lab Walk failed: the folder %1 cannot be created.";
}

void TestExportResult::exportEndIsShown()
{
    QFETCH(bool, perSensor);
    QFETCH(bool, blocked);
    QFETCH(QString, shown);
    QQuickWindow* window = m_core->window;
    Measurement* measurement = m_measurements->getMeasurement(kMeasurementId);
    QVERIFY(measurement);
    // Cleaned of a trailing slash, because the same path also serves as the name of the blocking
    // file and is compared with the folder the desktop is asked to show.
    const QString exports = QDir::cleanPath(Helper::instance().getExportsPath());
    // Each row starts without the folder. Otherwise the 3 files of one row would be counted in the
    // next, and the blocking file could not take the folder's place.
    QDir(exports).removeRecursively();
    // A file where the exports folder belongs.
    QFile blocker(exports);
    if (blocked)
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    // Creating the file was all that was needed; in the other rows it was never opened and this
    // does nothing.
    blocker.close();
    FolderOpener desktop;
    // The handler is registered for the whole process while desktop lives only in this function,
    // hence the unset at the end.
    QDesktopServices::setUrlHandler("file", &desktop, "open");

    QObject* dialog = ScreenRig::openedDialog(window, QStringLiteral("ExportDialog.qml"),
                                              { { "measurement", QVariant::fromValue<QObject*>(measurement) } });
    QVERIFY(dialog);
    ScreenRig::find(dialog, "exportDialog_single")->setProperty("checked", true);
    // Both boxes are set in every row, so no choice depends on how the dialog starts: 1 combined
    // file, or 1 + 2 tracks = 3.
    ScreenRig::find(dialog, "exportDialog_separate")->setProperty("checked", perSensor);
    QVERIFY(ScreenRig::click(dialog, "exportDialog_export"));

    if (blocked) {
        QObject* error = ScreenRig::waitFor(window, "errorMessage", 30000);
        QVERIFY(error);
        // The message can be found before it has finished opening, so its text is read only after
        // this.
        QTRY_VERIFY_WITH_TIMEOUT(error->property("opened").toBool(), 30000);
        const QString text = error->property("text").toString();
        const QString folder = QDir::toNativeSeparators(Helper::instance().getExportsPath());
        QVERIFY2(text.contains(shown.arg(folder)), qPrintable(text));
        QMetaObject::invokeMethod(error, "close");
        QTRY_VERIFY(!error->property("visible").toBool());
        // Emptied because the next test checks how the message text begins.
        error->setProperty("messages", QVariantList());
        QVERIFY(blocker.remove());
    } else {
        QObject* done = ScreenRig::waitFor(window, "exportDoneDialog", 30000);
        QVERIFY(done);
        QTRY_VERIFY_WITH_TIMEOUT(done->property("opened").toBool(), 30000);
        QCOMPARE(ScreenRig::text(done, "exportDoneDialog_summary"), shown);
        QCOMPARE(ScreenRig::text(done, "exportDoneDialog_folder"), QDir::toNativeSeparators(exports));
        QCOMPARE(QDir(exports).entryList(QDir::Files).size(), perSensor ? 3 : 1);
        QVERIFY(ScreenRig::click(done, "exportDoneDialog_open"));
        QTRY_COMPARE(desktop.opened, QStringList { exports });
        QTRY_VERIFY(!done->property("visible").toBool());
    }
    // From here on a folder goes to the system's own handling again, which
    // folderWithoutFileManager depends on.
    QDesktopServices::unsetUrlHandler("file");
}

// No file manager on this machine: "Open folder" says so and names the folder. The export's folder
// is shown on a line of its own, apart from the sentence before it.
void TestExportResult::folderWithoutFileManager()
{
    QQuickWindow* window = m_core->window;
    Measurement* measurement = m_measurements->getMeasurement(kMeasurementId);
    QObject* dialog = ScreenRig::openedDialog(window, QStringLiteral("ExportDialog.qml"),
                                              { { "measurement", QVariant::fromValue<QObject*>(measurement) } });
    QVERIFY(dialog);
    QCOMPARE(ScreenRig::text(dialog, "exportDialog_folder"), Helper::instance().getBasePath() + "Exports/");
    QMetaObject::invokeMethod(dialog, "close");

    const QString folder = QDir::cleanPath(Helper::instance().getExportsPath());
    // Opened directly with a made-up count, since only the button's effect matters here and no
    // export has to run.
    QObject* done = ScreenRig::openedDialog(window, QStringLiteral("ExportDoneDialog.qml"),
                                            { { "folder", folder }, { "fileCount", 1 } });
    QVERIFY(done);
    QVERIFY(ScreenRig::click(done, "exportDoneDialog_open"));
    QObject* error = ScreenRig::waitFor(window, "errorMessage", 30000);
    QVERIFY(error);
    QTRY_VERIFY(error->property("opened").toBool());
    QVERIFY2(error->property("text").toString().startsWith("No file manager could open the folder " + folder + "."),
             qPrintable(error->property("text").toString()));
    QMetaObject::invokeMethod(error, "close");
    QTRY_VERIFY(!error->property("visible").toBool());
}

QTEST_MAIN(TestExportResult)
#include "tst_exportresult_gui.moc"
