// The recording cases without sensors: how they read their settings files, and how the
// record-and-upload case judges a finished download, track by track against the rate, the
// down-sampling and the tolerance.
#include "deferredmeasurementerase.h"
#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementuse.h"
#include "store.h"
#include "testcontroller.h"
#include "testenv.h"
#include "testsetuprecordupload.h"
#include "testsolka.h"
#include "track.h"
#include "tracklist.h"
#include "uploadcontroller.h"

#include <QtTest>

namespace {

// Drives two recording test cases directly, with no sensor or bridge behind them. Rows in the data
// slots supply a settings file and the values expected from it; the test slots write that file,
// build the controllers in a CaseHost and construct the case on top of them. Downloads are faked
// by filling tracks by hand, and the ends of uploads by emitting the upload controller's signals.
// The settings folder and data path are shared by the slots, so a settings file must be in place
// before its case is constructed and is removed afterwards.
constexpr quint64 kSerial = 0x5E1;

// These values give 10 s * 100 Hz = 1000 samples with a tolerance of 1 s * 100 Hz = 100. The
// magnetometer factor 5 makes that 200 and 20, the pressure factor 10 makes it 100 and 10.
const QByteArray kSettings
    = R"({"RecordTime":10,"SecondsTolerance":1,"SamplingFrequency":100,"DownSampleMagneto":5,"DownSamplePressure":10})";

// Writes the case's settings file, or removes it when the content is null.
void writeSettings(const QString& caseName, const QByteArray& content)
{
    // Null and empty differ here: QByteArray() removes the file so that the case falls back to its
    // defaults, while "{}" is written as a file whose members are missing.
    const QString folder = Helper::instance().getTestSettingsPath();
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(caseName + ".json"));
    if (content.isNull()) {
        file.remove();
        return;
    }
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// A file that can't be opened gives an empty string, so a check that the log contains a line then
// fails. A check that a line is absent would pass, so it needs a positive check before it.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A measurement of the program's edition, stored and listed.
Measurement* listedMeasurement(MeasurementController& measurements)
{
    // The steps leave the measurement both findable by id in the controller's list and present on
    // disk as a .pwm record, the two places from which the erase tests expect it to disappear.
    Measurement* measurement = measurements.generateMeasurementOnHost();
    measurement->setMeasurementType(Helper::instance().getSelectedApp());
    measurements.addMeasurementOnHostToList(measurement);
    measurement->saveToDiskImmediate();
    return measurement;
}

// Holds the controllers a case needs, with null for the collaborators these tests leave out.
// Member order matters: upload takes the address of measurements, and tests takes both, so tests
// is built last and destroyed first.
struct CaseHost
{
    explicit CaseHost(Helper& helper)
        : tests { helper, nullptr, &measurements, nullptr, nullptr, &upload, nullptr, nullptr }
    {
    }
    MeasurementController measurements;
    UploadController upload { nullptr, &measurements };
    TestController tests;
};

}

class TestRecordCases : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void recordUploadSettings_data();
    void recordUploadSettings();
    void solkaSettings_data();
    void solkaSettings();
    void downloadJudged_data();
    void downloadJudged();
    void missingMeasurementFails();
    void eraseAfterTheOtherUploads_data();
    void eraseAfterTheOtherUploads();
    void exitWaitsForTheErase();

private:
    // One environment serves all the slots and outlives them, so files written by one slot are
    // visible to the next unless removed.
    TestEnv m_env;
};

void TestRecordCases::initTestCase()
{
    // Qt Test runs none of the test functions when initTestCase fails, so nothing is tried in an
    // environment that could not be set up.
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
}

void TestRecordCases::cleanupTestCase()
{
    // Runs while m_env still exists, because the members of the test object are destroyed only
    // after the last slot.
    Store::drop();
}

void TestRecordCases::recordUploadSettings_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("values"); // time, tolerance, frequency, magnetometer, pressure
    // Only a file that is absent gives these defaults. As the rows below show, a file that exists
    // but lacks a member, or can't be parsed, gives 0 instead.
    QTest::newRow("no file") << QByteArray() << QList<int> { 120, 6, 1000, 5, 100 };
    QTest::newRow("all members") << kSettings << QList<int> { 10, 1, 100, 5, 10 };
    QTest::newRow("only the time") << QByteArray(R"({"RecordTime":10})") << QList<int> { 10, 0, 0, 0, 0 };
    // A value of the wrong kind reads as 0 without spoiling its neighbours: 10.5, "6" and true all
    // become 0, while the whole number 100 is kept.
    QTest::newRow("fractions and strings") << QByteArray(R"({"RecordTime":10.5,"SecondsTolerance":"6","SamplingFrequency":100,"DownSampleMagneto":true})")
                                           << QList<int> { 0, 0, 100, 0, 0 };
    // A negative time would leave the recording without its end; a huge one is bounded to a day.
    QTest::newRow("negative and huge") << QByteArray(R"({"RecordTime":-5,"SecondsTolerance":1e12,"SamplingFrequency":-100,"DownSampleMagneto":70000,"DownSamplePressure":-1e300})")
                                       << QList<int> { 0, 86400, 0, 65535, 0 };
    // 4294967296 is 2^32, which would become 0 if cut to 32 bits before the bound was applied.
    // Expecting 86400 pins the order: bound first, then narrow.
    QTest::newRow("huge time") << QByteArray(R"({"RecordTime":4294967296})") << QList<int> { 86400, 0, 0, 0, 0 };
    QTest::newRow("no JSON") << QByteArray("RecordTime=10") << QList<int> { 0, 0, 0, 0, 0 };
    // Valid JSON whose top level is not an object counts like unreadable text: zeros, not the
    // defaults.
    QTest::newRow("an array") << QByteArray("[10, 1, 100]") << QList<int> { 0, 0, 0, 0, 0 };
}

void TestRecordCases::recordUploadSettings()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, values);
    writeSettings("TestSetupRecordUpload", file);
    CaseHost host(m_env.helper());
    TestSetupRecordUpload testCase(&host.tests);
    // The getters are listed in the order of the values column, so one comparison covers all five
    // and a failure names the index that differs.
    QCOMPARE((QList<int> { testCase.recordTime(), testCase.secondsTolerance(), testCase.samplingFrequency(),
                           testCase.downSampleMagneto(), testCase.downSamplePressure() }),
             values);
    // The recording part says the time it waits.
    QCOMPARE(testCase.partDescriptions().value(2), QStringLiteral("Part 2: Enable Recording, Wait %1 Seconds").arg(values.first()));
    writeSettings("TestSetupRecordUpload", QByteArray());
}

void TestRecordCases::solkaSettings_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("recordTime");
    QTest::addColumn<bool>("stopWhileRecording");
    QTest::addColumn<quint32>("iterations");
    QTest::addColumn<int>("uploadTimeLimit");
    // The limit in these rows fits four times the recording time in milliseconds, but at least
    // 120000. For 30 s both give the same: 4 * 30 * 1000 = 120000.
    QTest::newRow("no file") << QByteArray() << 30 << false << 300u << 120000;
    // Four times 0 s would leave the uploads no time at all; the lower bound of 120000 ms still
    // applies.
    QTest::newRow("no members") << QByteArray("{}") << 0 << false << 0u << 120000;
    // The uploads of a long recording get four times its length.
    QTest::newRow("long recording") << QByteArray(R"({"RecordTime":600,"StopWhileRecording":2,"Iterations":3})") << 600
                                    << true << 3u << 2400000;
    // The two members treat a negative number differently: the time becomes 0, while -1 iterations
    // wraps to the largest 32-bit unsigned value.
    QTest::newRow("negative") << QByteArray(R"({"RecordTime":-5,"Iterations":-1})") << 0 << false << 0xFFFFFFFFu
                              << 120000;
    QTest::newRow("fraction") << QByteArray(R"({"RecordTime":2.5,"Iterations":1})") << 0 << false << 1u << 120000;
}

void TestRecordCases::solkaSettings()
{
    QFETCH(QByteArray, file);
    QFETCH(int, recordTime);
    QFETCH(bool, stopWhileRecording);
    QFETCH(quint32, iterations);
    QFETCH(int, uploadTimeLimit);
    writeSettings("TestSOLKA", file);
    CaseHost host(m_env.helper());
    TestSOLKA testCase(&host.tests);
    QCOMPARE(int(testCase.recordTime()), recordTime);
    QCOMPARE(testCase.stopWhileRecording(), stopWhileRecording);
    QCOMPARE(testCase.iterations(), iterations);
    QCOMPARE(testCase.uploadTimeLimit(), uploadTimeLimit);
    // A limit set by hand replaces the derived one and is not raised to the lower bound: 500 stays
    // 500.
    testCase.setUploadTimeLimit(500);
    QCOMPARE(testCase.uploadTimeLimit(), 500);
    writeSettings("TestSOLKA", QByteArray());
}

void TestRecordCases::downloadJudged_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("tracks"); // track id, samples, ...
    QTest::addColumn<QList<bool>>("correct");

    // Tracks 272 to 274 are judged at the full rate, 304 and 305 at a fifth, 528 at a tenth. The
    // counts sit one sample inside the limits: 1099 and 901 around 1000, 181 and 219 around 200,
    // 109 against 100.
    const QList<int> within { 272, 1000, 273, 1099, 274, 901, 304, 181, 305, 219, 528, 109 };
    QTest::newRow("within the tolerance") << kSettings << within << QList<bool> { true, true, true, true, true, true };
    // Short or over by the whole tolerance: lost samples fail as surplus ones do.
    QTest::newRow("short by the tolerance") << kSettings << QList<int> { 272, 900, 304, 180, 528, 90 }
                                            << QList<bool> { false, false, false };
    // The difference must be smaller than the tolerance, not equal to it: 1100 - 1000 = 100
    // already fails.
    QTest::newRow("over by the tolerance") << kSettings << QList<int> { 272, 1100, 304, 220, 528, 110 }
                                           << QList<bool> { false, false, false };
    QTest::newRow("empty track") << kSettings << QList<int> { 272, 0 } << QList<bool> { false };
    // Without a tolerance no track can be correct.
    QTest::newRow("tolerance 0") << QByteArray(R"({"RecordTime":10,"SamplingFrequency":100,"DownSampleMagneto":5})")
                                 << QList<int> { 272, 1000, 304, 200 } << QList<bool> { false, false };
    // A factor of 0 counts as no down-sampling.
    QTest::newRow("magnetometer factor 0") << QByteArray(R"({"RecordTime":10,"SecondsTolerance":1,"SamplingFrequency":100})")
                                           << QList<int> { 304, 1000, 528, 1000 } << QList<bool> { true, true };
    // The defaults: 120 s at 1000 Hz with 6 s of tolerance.
    QTest::newRow("defaults") << QByteArray() << QList<int> { 272, 125999, 273, 126000, 306, 24000, 530, 1140 }
                              << QList<bool> { true, false, true, false };
    // With no pairs the test adds no tracks. No track is incorrect then, so the row expects a pass
    // with both counts at 0.
    QTest::newRow("no track list") << kSettings << QList<int>() << QList<bool>();
}

void TestRecordCases::downloadJudged()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, tracks);
    QFETCH(QList<bool>, correct);
    writeSettings("TestSetupRecordUpload", file);
    CaseHost host(m_env.helper());
    Measurement* measurement = host.measurements.generateMeasurementOnHost();
    measurement->setMeasurementType(Helper::instance().getSelectedApp());
    host.measurements.addMeasurementOnHostToList(measurement);
    // Part5 is given only an id, so the measurement must be found through the controller's list.
    QCOMPARE(host.measurements.getMeasurement(measurement->getId()), measurement);
    measurement->saveToDiskImmediate();
    if (!tracks.isEmpty()) {
        // The tracks are filed under the same serial that is passed to Part5 below.
        TrackList* list = measurement->getDeviceTrackList(kSerial);
        for (int i = 0; i < tracks.size(); i += 2) {
            Track* track = list->getTrack(quint16(tracks.at(i)), true);
            QVERIFY(track);
            // The verdict depends on how many samples a track has, so their values can simply
            // count up.
            for (int n = 0; n < tracks.at(i + 1); ++n)
                track->addScalarSample(uint(n), n);
        }
    }

    // Created on the heap so that the test can end the case's life itself, before it checks that
    // the measurement is gone.
    auto* testCase = new TestSetupRecordUpload(&host.tests);
    testCase->writeHeader();
    testCase->rememberLastMeasurement(measurement->getId());
    // The spy must be connected before Part5 runs: the end is checked right after the call,
    // without an event loop in between.
    QSignalSpy ended(testCase, &TestCase::testEnded);
    testCase->Part5(kSerial, measurement->getId());
    QCOMPARE(ended.count(), 1);
    const int incomplete = correct.count(false);
    // A single incorrect track is enough to fail the whole case.
    QCOMPARE(testCase->getResult(), incomplete ? int(TestCase::RESULT_FAIL) : int(TestCase::RESULT_PASS));

    const QString log = readAll(testCase->logFilePath());
    QVERIFY(log.contains("Measurement uploaded: " + QString::number(measurement->getId()) + "\r\n"));
    QVERIFY(log.contains("Tracks: " + QString::number(tracks.size() / 2) + "\r\n"));
    for (int i = 0; i < correct.size(); ++i) {
        // Index i is the position in the log, so a row must list its tracks in the order the case
        // reports them; the rows use ascending ids. The text stops before the expected number,
        // which depends on the settings.
        const QString line = QString(" Track with index %1 for device 5e1 %2. Actual number of samples:  %3 expected: ")
                                 .arg(i)
                                 .arg(correct.at(i) ? "correct" : "incorrect")
                                 .arg(tracks.at(2 * i + 1));
        QVERIFY2(log.contains(line), qPrintable(line + "\n" + log));
    }
    QVERIFY(log.contains(QString("complete tracks  = %1incomplete tracks = %2\r\n").arg(correct.size() - incomplete).arg(incomplete)));
    QVERIFY(log.contains("Device: << 5e1\r\n"));
    delete testCase;

    // No other sensor's upload writes into the measurement: it is gone with the end of the case,
    // from the disk and from the list (a later save would write a listed one back).
    const QString folder = Helper::instance().getDataPath() + measurement->getMeasurementIdString();
    QVERIFY(!QFileInfo::exists(folder + ".pwm"));
    QVERIFY(!QFileInfo::exists(folder));
    // The host is new for each row and holds just this one measurement, so an empty list proves
    // that it was removed.
    QCOMPARE(host.measurements.getMeasurements().size(), 0);
    writeSettings("TestSetupRecordUpload", QByteArray());
}

void TestRecordCases::missingMeasurementFails()
{
    CaseHost host(m_env.helper());
    TestSetupRecordUpload testCase(&host.tests);
    testCase.writeHeader();
    // No measurement was added to this host, so the id can't be found. The log writes it in
    // decimal: 0x77 is 119.
    testCase.Part5(kSerial, 0x77);
    QCOMPARE(testCase.getResult(), int(TestCase::RESULT_FAIL));
    const QString log = readAll(testCase.logFilePath());
    QVERIFY(log.contains("Measurement not found: 119\r\n"));
    QVERIFY(log.contains("Fail!Part 5: Check uploaded Samples failed at "));
    // No device may be judged without a measurement. The two checks above already prove that the
    // log was read, so the absence of the line means something.
    QVERIFY(!log.contains("Device: << "));
}

void TestRecordCases::eraseAfterTheOtherUploads_data()
{
    QTest::addColumn<QString>("end"); // how the other sensor's upload ends: done, aborted, never
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<bool>("erased");
    QTest::newRow("done") << "done" << false << true;
    QTest::newRow("aborted") << "aborted" << false << true;
    // Past the limit the upload is cancelled; the measurement goes once its end is reported.
    QTest::newRow("cancelled at the limit") << "cancelled" << false << true;
    // Still processed or exported: it stays, and the erase says so.
    QTest::newRow("in use") << "done" << true << false;
}

void TestRecordCases::eraseAfterTheOtherUploads()
{
    QFETCH(QString, end);
    QFETCH(bool, inUse);
    QFETCH(bool, erased);
    constexpr quint64 kOther = 0x5E2;
    CaseHost host(m_env.helper());
    Measurement* measurement = listedMeasurement(host.measurements);
    // Id and path are read while the measurement exists, because the checks after the erase have
    // to work without it.
    const quint64 id = measurement->getId();
    const QString folder = Helper::instance().getDataPath() + measurement->getMeasurementIdString();
    QVERIFY(QFileInfo::exists(folder + ".pwm"));
    // Stays in scope to the end of the function, so the measurement still counts as in use when
    // the erase is attempted. Null stands for no use.
    MeasurementUse use(inUse ? measurement : nullptr);
    QSignalSpy cancels(&host.upload, &UploadController::abortAllUploadMessages);
    // Waits for the upload of kOther before erasing. Only the cancelled row shortens the wait, to
    // 300 ms, so that the limit is reached within the test.
    auto* erase = new DeferredMeasurementErase(&host.upload, &host.measurements, id, { kOther }, &host.tests,
                                               end == "cancelled" ? 300 : DeferredMeasurementErase::MaxWaitMs);
    QSignalSpy finished(erase, &DeferredMeasurementErase::finished);
    // Gives an erase that starts too early the chance to run, so that the next check would catch
    // it.
    QCoreApplication::processEvents();
    QCOMPARE(host.measurements.getMeasurement(id), measurement);
    if (end == "done") {
        // Qt signals are public, so the test can report the end of an upload that never took
        // place.
        emit host.upload.uploadDone(kOther, id);
    } else if (end == "aborted") {
        emit host.upload.uploadAborted(kOther, id);
    } else {
        // Waits for the 300 ms limit to pass and for one request to cancel; the 30 s only leave
        // room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(cancels.size(), 1, 30000);
        // Cancelled but not yet reported ended: the upload may still write, the measurement stays.
        QCoreApplication::processEvents();
        QCOMPARE(host.measurements.getMeasurement(id), measurement);
        QCOMPARE(finished.size(), 0);
        emit host.upload.uploadAborted(kOther, id);
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    // The signal's argument tells whether the measurement was erased. The list and the disk must
    // agree with it, so a refused erase leaves both untouched.
    QCOMPARE(finished.first().at(0).toBool(), erased);
    QCOMPARE(host.measurements.getMeasurement(id) == nullptr, erased);
    QCOMPARE(QFileInfo::exists(folder + ".pwm"), !erased);
    // Finished, it stays with its owner until the owner lets it go.
    const QPointer<DeferredMeasurementErase> held(erase);
    // Delivers deletions requested with deleteLater. Had the object scheduled its own deletion on
    // finishing, the guarded pointer would be null after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(held);
}

// Told to exit after its tests, the program ends once the finished case's measurement is erased,
// which waits for the download of a second sensor.
void TestRecordCases::exitWaitsForTheErase()
{
    constexpr quint64 kOther = 0x5E2;
    CaseHost host(m_env.helper());
    host.tests.setExitAfterTest(true);
    Measurement* measurement = listedMeasurement(host.measurements);
    const quint64 id = measurement->getId();
    const QString record = Helper::instance().getDataPath() + measurement->getMeasurementIdString() + ".pwm";
    host.tests.eraseWhenUploadsEnd(id, { kOther });
    // The erase is registered at once and stays pending, since the upload of kOther has not ended
    // yet.
    QCOMPARE(host.tests.pendingErases(), 1);
    // An empty list ends the run at once, as a run whose last case ended.
    host.tests.startTesting();
    // Fires inside exec() below, so reaching it with the record still on disk shows that the
    // program waited. If the check fails, it leaves only the lambda, no end of upload is reported,
    // and the 30 s timer ends the loop.
    QTimer::singleShot(500, &host.upload, [&] {
        QVERIFY(QFileInfo::exists(record));
        emit host.upload.uploadDone(kOther, id);
    });
    // Keeps a missing exit from hanging the test: the loop then returns -1 and the comparison with
    // 1 fails.
    QTimer::singleShot(30000, &host.tests, [] { QCoreApplication::exit(-1); });
    QCOMPARE(QCoreApplication::exec(), 1);
    QCOMPARE(host.tests.pendingErases(), 0);
    QVERIFY(!QFileInfo::exists(record));
    QCOMPARE(host.measurements.getMeasurement(id), nullptr);
}

// Creates a QCoreApplication, which the timers, the waits and the exec() call of the last test
// need, without requiring a display.
QTEST_GUILESS_MAIN(TestRecordCases)
#include "tst_recordcases.moc"
