/*
 * Checks TALO kits from the single record up to the list model that the screens read. Kits are
 * built with taloKit() and put into a TaloKitModel, which sorts them, answers roles, copies them
 * into a Measurement and derives their state from the sensors in a DevicesModel. Further tests
 * fill tracks with known samples and compare the JSON figures the model makes from them. The tests
 * share one storage root and the "selectedApp" setting made in initTestCase(), so each uses kit
 * and measurement ids of its own. Kits copied into a measurement are deleted by the test that put
 * them there.
 */
#include "chunkrecord.h"
#include "devicesmodel.h"
#include "editionkits.h"
#include "helper.h"
#include "measurement.h"
#include "movisordevice.h"
#include "storagepaths.h"
#include "talokit.h"
#include "talokitmodel.h"
#include "testenv.h"
#include "track.h"
#include "trackids.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>

#include <QtTest>

#include <memory>

namespace {

// A TALO kit of the given name and serial texts, saved in the kits folder.
TaloKit* taloKit(quint64 id, const QString& name, const QString& left, const QString& right)
{
    // The caller gets the kit and either holds it in a smart pointer or hands it to a model.
    auto* kit = new TaloKit(id);
    kit->setKitAttribute(TaloKit::ATTR_KIT_NAME, name);
    kit->setKitAttribute(TaloKit::ATTR_LEFT_SERIAL, left);
    kit->setKitAttribute(TaloKit::ATTR_RIGHT_SERIAL, right);
    return kit;
}

// Names come in row order and through the role, as a view would read them, so the result shows the
// model's sorting.
QStringList namesOf(const TaloKitModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.data(model.index(row, 0), TaloKitModel::KitNameRole).toString();
    return names;
}

// The sections' labels of a "gct" or "steps" JSON text.
QStringList labelsOf(const QString& json)
{
    // Text that is no JSON array gives an empty list, which then fails the comparison with the
    // expected labels.
    QStringList labels;
    for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array())
        labels << value.toObject().value("LabelText").toString();
    return labels;
}

}

// TALO kits: serials, the list sorted by name, copies for a run, the state rule and split averages.
class TestTaloKit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void deviceSerials_data();
    void deviceSerials();
    void recordAndClone();
    void rolesAndRows();
    void createAndSort();
    void addToMeasurement();
    void stateRule_data();
    void stateRule();
    void missingDataRevertsToStopped();
    void splitAverages_data();
    void splitAverages();
    void splitAveragesMissing();
    void runningFigures();

private:
    TestEnv m_env;
};

void TestTaloKit::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
    EditionKits::install();
    // Selects the TALO edition, so that measurements of type 3 can create copies of these kits.
    Helper::instance().setSetting("selectedApp", 3);
}

void TestTaloKit::deviceSerials_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QList<quint64>>("serials");
    QTest::newRow("both") << "a1" << "B2" << QList<quint64> { 0xa1, 0xb2 };
    QTest::newRow("left only") << "a1" << "" << QList<quint64> { 0xa1 };
    QTest::newRow("right only") << "" << "b2" << QList<quint64> { 0xb2 };
    // A text that is no hex number is left out. It must not turn up as serial 0.
    QTest::newRow("not hexadecimal") << "zz" << "b2" << QList<quint64> { 0xb2 };
    // Zero counts as no sensor, just like an empty text.
    QTest::newRow("zero") << "0" << "a1" << QList<quint64> { 0xa1 };
    QTest::newRow("none") << "" << "0" << QList<quint64> {};
}

void TestTaloKit::deviceSerials()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(QList<quint64>, serials);
    std::unique_ptr<TaloKit> kit(taloKit(0x10, "Ann", left, right));
    // Lists are compared in order: the left sensor comes before the right one.
    QCOMPARE(kit->getDeviceSerials(), serials);
}

void TestTaloKit::recordAndClone()
{
    std::unique_ptr<TaloKit> kit(taloKit(0xc1, "Runner", "a1", "b2"));
    QCOMPARE(kit->getId(), quint64(0xc1));
    QCOMPARE(kit->getLabel(), QString("Runner"));
    // The file is named after the id in hex, 0xc1 giving c1.tlk. Setting the attributes was enough
    // to write it, as no save is called here.
    QVERIFY(QFile::exists(m_env.storageRoot() + "Kits/c1.tlk"));

    // Loading does not fill this object. It announces a new kit through the signal, and the
    // prototype is just the one that reads.
    TaloKit prototype;
    QSignalSpy announced(&prototype, &Kit::loadedKitFromDisk);
    QVERIFY(prototype.load(kit->getAbsoluteFileName(), false));
    QCOMPARE(announced.count(), 1);
    // The announced kit has no other owner in this test, so the smart pointer takes it.
    std::unique_ptr<Kit> read(announced.first().first().value<Kit*>());
    QVERIFY(qobject_cast<TaloKit*>(read.get()));
    QCOMPARE(read->getKitId(), quint64(0xc1));
    QCOMPARE(read->getDeviceSerials(), (QList<quint64> { 0xa1, 0xb2 }));

    std::unique_ptr<TaloKit> copy(TaloKit::clone(kit.get()));
    QCOMPARE(copy->getKitId(), quint64(0xc1));
    // The copy still names its library kit through the kit id, while its own id is 0. Code that
    // looks up the library kit has to use getKitId().
    QCOMPARE(copy->getId(), quint64(0));
    QCOMPARE(copy->getLabel(), QString("Runner"));
}

void TestTaloKit::rolesAndRows()
{
    DevicesModel devices;
    auto* left = new MovisorDevice(0xa1, QString());
    // Only the left sensor is added, so that one row shows a known and an unknown sensor side by
    // side.
    devices.addDevice(left);
    left->setBatteryVoltage(3900);
    left->setMemoryLevel(42);
    left->setOnline(true);
    TaloKitModel model(&devices);
    // Watches the model for the rest of the test and reports a breach of the item model rules,
    // such as rows changed without notice, as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QHash<int, QByteArray> names = model.roleNames();
    const QList<QByteArray> expected { "KitID", "KitName", "KitCurrentState", "KitLeftSerial", "KitRightSerial",
                                       "KitLeftOnline", "KitRightOnline", "KitLeftBattery", "KitRightBattery",
                                       "KitLeftMemory", "KitRightMemory", "KitSelected" };
    QCOMPARE(names.size(), expected.size());
    // Roles are numbered without gaps in the order of the list: 12 names take 257 to 268.
    // Inserting one in the middle would shift those after it.
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(names.value(257 + i), expected.at(i));

    model.addKit(taloKit(0xd1, "Eve", "a1", "b2"));
    model.getKitAt(0)->setKitAttribute(TaloKit::ATTR_KIT_STATE, 2);
    const QModelIndex row = model.index(0, 0);
    QCOMPARE(row.data(TaloKitModel::KitIDRole), QVariant("d1"));
    // The state was set as the number 2, and the role hands it out as text.
    QCOMPARE(row.data(TaloKitModel::KitStateRole), QVariant("2"));
    QCOMPARE(row.data(TaloKitModel::KitRightDeviceRole), QVariant("b2"));
    QCOMPARE(row.data(TaloKitModel::KitLeftOnlineRole), QVariant(true));
    // The right sensor is unknown to the devices model: offline, false values.
    QCOMPARE(row.data(TaloKitModel::KitRightOnlineRole), QVariant(false));
    QCOMPARE(row.data(TaloKitModel::KitRightBatteryRole), QVariant(false));
    QCOMPARE(row.data(TaloKitModel::KitLeftMemoryRole).toInt(), 42);
    // Compared with what the devices model returns, not with 3900, so the kit's row has to pass on
    // the same form of the value.
    QCOMPARE(row.data(TaloKitModel::KitLeftBatteryRole), devices.index(0, 0).data(DevicesModel::BatteryVoltageRole));
    QCOMPARE(row.data(TaloKitModel::KitSelectedRole), QVariant(false));
    // 256 and 269 lie just outside the range of roles on either side and give no value.
    QVERIFY(!row.data(256).isValid());
    QVERIFY(!row.data(269).isValid());
    // The model has one row, so row 1 yields an invalid index, and asking for its data has to be
    // harmless.
    QVERIFY(!model.data(model.index(1, 0), TaloKitModel::KitIDRole).isValid());
    for (int state = 0; state <= 5; ++state)
        QCOMPARE(model.kitStateToString(state), QString("Unknown Kit State"));
}

void TestTaloKit::createAndSort()
{
    TaloKitModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QString id = model.createKitQML("", "", "");
    // The returned id is the hex text used in the file name, and the file exists before a name was
    // given.
    QVERIFY(QFile::exists(m_env.storageRoot() + "Kits/" + id + ".tlk"));
    model.setDataByID(id, "mia", TaloKitModel::KitNameRole);
    model.addKit(taloKit(0x21, "Bob", "", ""));
    model.addKit(taloKit(0x22, "anna", "", ""));
    model.reorder();
    // Sorting ignores case. By character code "Bob" would come before "anna", since capitals
    // precede small letters.
    QCOMPARE(namesOf(model), (QStringList { "anna", "Bob", "mia" }));

    // A new name sorts the list again; a new serial leaves it as it is.
    model.setDataByID(id, "Al", TaloKitModel::KitNameRole);
    QCOMPARE(namesOf(model), (QStringList { "Al", "anna", "Bob" }));
    // The name is set on the kit itself, past the model, so the list is now out of order: Al, Zed,
    // Bob. The serial written next goes through the model, and had that sorted the list, Zed would
    // have moved to the end.
    model.getKitById(0x22)->setKitAttribute(TaloKit::ATTR_KIT_NAME, "Zed");
    model.setDataByID("21", "c3", TaloKitModel::KitLeftDeviceRole);
    QCOMPARE(namesOf(model), (QStringList { "Al", "Zed", "Bob" }));
    QCOMPARE(model.getDataByID("21", TaloKitModel::KitLeftDeviceRole), QVariant("c3"));
    QCOMPARE(model.getKitById(Helper::hexToQuint64(id))->getKitAttribute(TaloKit::ATTR_KIT_STATE).toInt(), 0);
}

void TestTaloKit::addToMeasurement()
{
    TaloKitModel model;
    model.addKit(taloKit(0x31, "Ann", "a1", "b2"));
    Kit* kit = model.getKitById(0x31);
    // Starts from a finished state, so that the reset to configured on adding can be seen.
    kit->setKitAttribute(TaloKit::ATTR_KIT_STATE, int(TaloKit::STATE_PROCESSED));
    Measurement measurement(nullptr, 0x7a);
    measurement.setMeasurementType(3);

    // An id that is not in the library gives an empty text, and so does each other refusal below.
    // A successful call returns the id.
    QCOMPARE(model.addKitToMeasurement(&measurement, "99"), QString());
    QCOMPARE(model.addKitToMeasurement(&measurement, "31"), QString("31"));
    QCOMPARE(kit->getKitAttribute(TaloKit::ATTR_KIT_STATE).toInt(), int(TaloKit::STATE_CONFIGURED));
    QCOMPARE(measurement.getKitList()->size(), 1);
    // The measurement must hold a copy. With the library's own kit in the list, changes made
    // during a run would reach the library and the kit would be deleted twice.
    QVERIFY(measurement.getKitList()->first() != kit);
    // Already in the measurement: no second copy.
    QCOMPARE(model.addKitToMeasurement(&measurement, "31"), QString());
    QCOMPARE(model.addKitToMeasurement(nullptr, "31"), QString());
    QCOMPARE(measurement.getKitList()->size(), 1);
    // The copies are deleted here and the list is emptied, so that the measurement does not end
    // with dangling pointers.
    qDeleteAll(*measurement.getKitList());
    measurement.getKitList()->clear();
}

void TestTaloKit::stateRule_data()
{
    QTest::addColumn<int>("kitState");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right"); // -1: the kit has no right sensor
    QTest::addColumn<int>("expected");
    // Kept as int because the columns hold plain numbers, which also leaves -1 free for a sensor
    // that does not exist.
    const int idle = MovisorDevice::STATE_IDLE;
    const int wait = MovisorDevice::STATE_WAIT_RECORD;
    const int running = MovisorDevice::STATE_RUNNING;
    QTest::newRow("all running") << 0 << running << running << 1;
    QTest::newRow("all waiting") << 0 << wait << wait << 1;
    // Sensors must agree for a kit to start: all running or all waiting moves it from 0 to 1, a
    // mixture leaves it at 0.
    QTest::newRow("running and waiting") << 0 << running << wait << 0;
    QTest::newRow("one idle") << 0 << running << idle << 0;
    // Going from 1 to 2 takes all sensors idle; one that still runs, as in the next row, keeps the
    // kit at 1.
    QTest::newRow("all idle stops") << 1 << idle << idle << 2;
    QTest::newRow("one still running") << 1 << idle << running << 1;
    // From state 2 on the sensors have no say: the kit does not start again because its sensors
    // record something else.
    QTest::newRow("stopped stays") << 2 << running << running << 2;
    QTest::newRow("uploaded stays") << 3 << idle << idle << 3;
    // A kit with one sensor follows that sensor alone.
    QTest::newRow("left only starts") << 0 << running << -1 << 1;
    QTest::newRow("left only stops") << 1 << idle << -1 << 2;
}

void TestTaloKit::stateRule()
{
    QFETCH(int, kitState);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, expected);
    DevicesModel devices;
    // Both devices exist in each row. Where the kit has no right sensor, b2 keeps its first state
    // and must not influence the result.
    for (quint64 serial : { 0xa1, 0xb2 })
        devices.addDevice(new MovisorDevice(serial, QString()));
    devices.getDeviceBySerial(0xa1)->setState(MovisorDevice::DeviceState(left));
    if (right >= 0)
        devices.getDeviceBySerial(0xb2)->setState(MovisorDevice::DeviceState(right));
    TaloKitModel model(&devices, nullptr, true);
    model.addKit(taloKit(0x41, "Ann", "a1", right >= 0 ? "b2" : ""));
    Kit* kit = model.getKitById(0x41);
    kit->setKitAttribute(TaloKit::ATTR_KIT_STATE, kitState);
    model.updateKitStateFromDevices(kit);
    QCOMPARE(kit->getKitAttribute(TaloKit::ATTR_KIT_STATE).toInt(), expected);
    // The kit leaves the model before it is deleted, so that the model does not keep a pointer to
    // it.
    model.clear();
    delete kit;
}

void TestTaloKit::missingDataRevertsToStopped()
{
    TaloKitModel library;
    library.addKit(taloKit(0x51, "Ann", "a1", "b2"));
    library.addKit(taloKit(0x52, "Bea", "c3", ""));
    Measurement measurement(nullptr, 0x7b);
    measurement.setMeasurementType(3);
    QVERIFY(QDir().mkpath(measurement.dataFolder()));
    for (const QString& id : { "51", "52" }) {
        QVERIFY(!library.addKitToMeasurement(&measurement, id).isEmpty());
        // Takes the first kit of the list to be the copy just added. If new copies went to the
        // end, the second pass would work on the first kit again.
        for (quint64 serial : qobject_cast<Kit*>(measurement.getKitList()->first())->getDeviceSerials()) {
            QVERIFY(writeFile(measurement.dataFolder() + "/" + StoragePaths::trackListName(0x7b, serial) + ".pwt",
                              "list"));
            measurement.setDeviceUploaded(serial);
        }
        qobject_cast<Kit*>(measurement.getKitList()->first())
                ->setKitState(TaloKit::ATTR_KIT_STATE, TaloKit::STATE_PROCESSED);
    }
    // Removes the file of one of the first kit's two sensors. The second kit keeps its file and
    // serves as the comparison.
    QVERIFY(QFile::remove(measurement.dataFolder() + "/" + StoragePaths::trackListName(0x7b, 0xb2) + ".pwt"));

    TaloKitModel model(nullptr, nullptr, true);
    QVERIFY(model.loadKitsForMeasurement(&measurement));
    QCOMPARE(model.getCount(), 2);
    // One missing file sets the whole kit back to stopped, although the data of its other sensor
    // is complete.
    QCOMPARE(model.getKitById(0x51)->getKitAttribute(TaloKit::ATTR_KIT_STATE).toInt(), int(TaloKit::STATE_STOPPED));
    QCOMPARE(model.getKitById(0x52)->getKitAttribute(TaloKit::ATTR_KIT_STATE).toInt(), int(TaloKit::STATE_PROCESSED));
    // The uploaded mark has to go as well, or the measurement would still claim data it does not
    // have.
    QVERIFY(!measurement.isDeviceUploaded(0xb2));
    // The pointers are saved before the model's call, because the kits are deleted from this list
    // afterwards.
    const QList<Storable*> copies = *measurement.getKitList();
    model.clearKitsInMeasurementList();
    qDeleteAll(copies);
    // Carries out pending deleteLater() calls now, instead of leaving them until an event loop
    // gets to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestTaloKit::splitAverages_data()
{
    QTest::addColumn<int>("sections");
    QTest::addColumn<QStringList>("labels");
    // Two samples give a single section for the whole run. Four give the whole run and then the
    // three parts between the splits.
    QTest::newRow("two sample numbers") << 2 << QStringList { "Start - Finish" };
    QTest::newRow("four sample numbers")
            << 4 << QStringList { "Start - Finish", "Start - Split 1", "Split 1 - Split 2", "Split 2 - Finish" };
}

void TestTaloKit::splitAverages()
{
    QFETCH(int, sections);
    QFETCH(QStringList, labels);
    Measurement measurement(nullptr, 0x7c);
    Track* track = measurement.addNewTrack(0x61, TrackIds::DSP_SPLIT_BASED_AVERAGES, 0);
    QVERIFY(track);
    // Sample i holds five values raised by i, so a figure in the result tells which sample it came
    // from.
    for (int i = 0; i < sections; ++i)
        track->addVectorSample(uint(10 * i), { 200.0 + i, 201.0 + i, 199.0 + i, 50.0 + i, 3.0 + i });
    TaloKitModel model;
    const QJsonObject result = model.getSplitBasedModels(&measurement, "61");
    const QString gct = result.value("gct").toString();
    // The text is indented by four spaces, which shows the readable JSON layout and not the
    // compact one.
    QVERIFY(gct.contains("\n    "));
    QCOMPARE(labelsOf(gct), labels);
    QCOMPARE(labelsOf(result.value("steps").toString()), labels);
    const QJsonArray contact = QJsonDocument::fromJson(gct.toUtf8()).array();
    const QJsonObject last = contact.last().toObject();
    // Section i is read from sample i. With four labels the last section shows 200 + 3 = 203 and,
    // from the third value, 199 + 3 = 202. With one label it is sample 0, so 200 and 199, and the
    // second sample does not appear.
    QCOMPARE(last.value("Both").toDouble(), 200.0 + labels.size() - 1);
    QCOMPARE(last.value("Right").toDouble(), 199.0 + labels.size() - 1);
    const QJsonObject steps = QJsonDocument::fromJson(result.value("steps").toString().toUtf8()).array().first().toObject();
    // Steps and rate are the fourth and fifth values of the sample, here from sample 0.
    QCOMPARE(steps.value("Steps").toDouble(), 50.0);
    QCOMPARE(steps.value("Rate").toDouble(), 3.0);
}

void TestTaloKit::splitAveragesMissing()
{
    TaloKitModel model;
    Measurement measurement(nullptr, 0x7d);
    // A serial that is no hex number, no measurement, and a sensor without tracks all give an
    // empty object, without the "gct" and "steps" keys.
    QCOMPARE(model.getSplitBasedModels(&measurement, "zz"), QJsonObject());
    QCOMPARE(model.getSplitBasedModels(nullptr, "61"), QJsonObject());
    QCOMPARE(model.getSplitBasedModels(&measurement, "61"), QJsonObject());
    // No track list is made for a kit without averages.
    QVERIFY(!measurement.findDeviceTrackList(0x61));

    // Samples too short for the five averages give empty sections.
    Track* track = measurement.addNewTrack(0x62, TrackIds::DSP_SPLIT_BASED_AVERAGES, 0);
    QVERIFY(track);
    // Two samples are enough for one section, but three values are too few to fill it. The section
    // stays in the array as an empty object, so the result is [ {} ] and not an empty array.
    track->addVectorSample(0, { 1.0, 2.0, 3.0 });
    track->addVectorSample(5, { 1.0, 2.0, 3.0 });
    const QJsonObject result = model.getSplitBasedModels(&measurement, "62");
    const QString expected = QString::fromUtf8(QJsonDocument(QJsonArray { QJsonObject() }).toJson());
    QCOMPARE(result.value("gct").toString(), expected);
    QCOMPARE(result.value("steps").toString(), expected);
}

void TestTaloKit::runningFigures()
{
    TaloKitModel model;
    Measurement measurement(nullptr, 0x7e);
    QCOMPARE(model.getRunningFigures(&measurement, "63"), QJsonObject());
    QCOMPARE(model.getRunningFigures(nullptr, "63"), QJsonObject());
    // Asking for figures must not create a track list for a sensor that has none.
    QVERIFY(!measurement.findDeviceTrackList(0x63));
    // The filtered stride rate with its samples; a flight-time track without any is left out.
    Track* rate = measurement.addNewTrack(0x63, TrackIds::DSP_STRIDE_RATE_FILTERED, 0);
    QVERIFY(rate && measurement.addNewTrack(0x63, TrackIds::DSP_FLIGHT_TIME_FILTERED, 0));
    // The samples are unevenly spaced on purpose of the check: the plain mean is (2 + 4 + 3) / 3 =
    // 3.0, while weighting each value by the time to the next would give about 3.09.
    rate->addScalarSample(1000, 2.0);
    rate->addScalarSample(1500, 4.0);
    rate->addScalarSample(2100, 3.0);
    const QJsonObject figures = model.getRunningFigures(&measurement, "63");
    // The flight-time track exists but is empty, so its key is missing altogether; it does not
    // appear with a mean of 0.
    QCOMPARE(figures.keys(), QStringList { "strideRate" });
    QCOMPARE(figures.value("strideRate").toObject().value("samples").toInt(), 3);
    QCOMPARE(figures.value("strideRate").toObject().value("mean").toDouble(), 3.0);
}

QTEST_GUILESS_MAIN(TestTaloKit)
#include "tst_talokit.moc"
