#include "fixturemeasurement.h"
#include "fixturesolkaresults.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "solkameasurementscreens.h"
#include "solkakit.h"
#include "testenv.h"
#include "track.h"

#include <QApplication>
#include <QDirIterator>
#include <QtTest>

// The soldiers' export from its dialogue to the files: the choices stored in the dialogue pick the
// files that the processed kits of a stored measurement write, read back from disk; the kit that
// is not processed writes none.
namespace {

constexpr quint64 kMeasurementId = 0x7e61;
constexpr quint64 kProcessedHip = 0x41e0;
constexpr quint64 kUploadedHip = 0x41e1;

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(folder).relativeFilePath(it.next());
        // The run's folder carries the time of the export: only what lies below it counts.
        files.append(path.section('/', 1));
    }
    files.sort();
    return files;
}

}

class TestSolkaExport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void dialogueExportsTheProcessedKits();

private:
    bool writeMeasurement();

    TestEnv m_env;
    SolkaMeasurementScreens m_screens;
};

// A processed kit with ten minutes of results and a kit only downloaded, stored on disk.
bool TestSolkaExport::writeMeasurement()
{
    const QDateTime start(QDate(2026, 5, 4), QTime(6, 0, 0), Qt::UTC);
    FixtureMeasurement m(kMeasurementId, FixtureMeasurement::kSolkaType, start, start.addSecs(600));
    m.measurement->setLabel(QStringLiteral("Night March"));
    bool ok = FixtureSolkaResults::writeProcessedHip(m, kProcessedHip, 600);
    ok = m.addScalars(kUploadedHip, Track::MPU9250_ACC_X_RAW, { { 0, 1.0 } }) && ok;
    const QList<QPair<quint64, int>> kits { { kProcessedHip, SolkaKit::STATE_PROCESSED },
                                            { kUploadedHip, SolkaKit::STATE_UPLOADED } };
    for (const auto& kit : kits) {
        SolkaKitFixture fixture;
        fixture.kitId = kit.first + 0x100;
        fixture.name = kit.second == SolkaKit::STATE_PROCESSED ? QStringLiteral("Done") : QStringLiteral("Waiting");
        fixture.hipSerial = kit.first;
        fixture.state = kit.second;
        ok = m.addSolkaKit(fixture) && ok;
    }
    return m.save() && ok;
}

void TestSolkaExport::initTestCase()
{
    QVERIFY(m_env.isValid());
    SolkaMeasurementScreens::prepare();
    QVERIFY(writeMeasurement());
    QVERIFY(m_screens.start(kMeasurementId));
}

void TestSolkaExport::cleanupTestCase()
{
    m_screens.core.reset();
}

void TestSolkaExport::dialogueExportsTheProcessedKits()
{
    Measurement* measurement = m_screens.measurements->getMeasurement(kMeasurementId);
    QVERIFY(measurement);
    // The export starts from the measurement's page, which loads its kits.
    QVERIFY(m_screens.openMeasurementPage(measurement, 2));
    Helper& settings = Helper::instance();
    settings.setSetting("ExpertMode", false);
    const QStringList keys { "export2sRawData", "export60sData", "exportDailyReport", "exportCombinedDailyReport" };
    for (const QString& key : keys)
        settings.setSetting("SOLKA/" + key, false);
    QObject* dialog = ScreenRig::openedDialog(m_screens.core->window, QStringLiteral("SolkaExportDialog.qml"),
                                              { { "measurement", QVariant::fromValue<QObject*>(measurement) } });
    QVERIFY(dialog);
    // The 2 s data and the combined daily report.
    for (const QString& key : { keys.at(0), keys.at(3) })
        QVERIFY(ScreenRig::click(dialog, "solkaExportDialog_" + key));
    QSignalSpy done(measurement, &Measurement::allExportsDone);
    QVERIFY(ScreenRig::click(dialog, "solkaExportDialog_export"));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);

    const QString exports = Helper::instance().getExportsPath();
    QTRY_COMPARE_WITH_TIMEOUT(filesBelow(exports).size(), 2, 30000);
    const QString name = measurement->getLabelText().replace(' ', '_') + '_' + measurement->getStartTimeFileString();
    QCOMPARE(filesBelow(exports),
             (QStringList { "2seconds/" + name + "_Done_2s.csv", "DailyReport/" + name + "_daily_all.csv" }));
    QDirIterator it(exports, { "*_2s.csv" }, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(it.hasNext());
    QFile file(it.next());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("Kit Name:\tDone \r\n"), text.constData());
    // Ten minutes of 2 s rows from the stored tracks, after the header and the column names.
    QCOMPARE(text.count("\r\n"), 11 + 1 + 300);
}

QTEST_MAIN(TestSolkaExport)
#include "tst_solkaexport_gui.moc"
