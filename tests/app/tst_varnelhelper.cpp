/*
 * Checks the shared helper object: edition tables, session folders, text and time formatting,
 * vector maths, file operations, device lookups and object counters. Its settings outlive a single
 * test, so init() selects one session and edition 0 before each of them, and a test that needs
 * something else changes it itself. File tests work in the test environment's folders or in
 * temporary ones. Some change the working folder, which cleanup() sets back. Where a refusal is
 * expected, the tests look at the disk as well as at the return value.
 */
#include "flashaddress.h"
#include "testenv.h"
#include "varnelhelper.h"

#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cmath>
#include <thread>

class TestVarnelHelper : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void editionTables_data();
    void editionTables();
    void storageTreeCreated();
    void missingStorageRootNotCreated();
    void noStorageTreeWithoutSession();
    void emptySessionList();
    void dateTimeFilenameFormat_data();
    void dateTimeFilenameFormat();

    void featureNames();
    void textTables_data();
    void textTables();
    void msToTimeString_data();
    void msToTimeString();
    void vectorAngles_data();
    void vectorAngles();
    void degenerateVectors();
    void quaternionHelpers();
    void flashPageIndex();

    void deleteSessionRefuses_data();
    void deleteSessionRefuses();
    void deleteSessionRemovesListedSession();
    void jsObjectRoundTrip();
    void jsObjectNamesConfined_data();
    void jsObjectNamesConfined();
    void calibrationFileMatchesWholeSerial();
    void writabilityProbeLeavesUserFiles();
    void copyRecursively();
    void copyIntoItselfRefused();
    void deviceLookups();
    void countersFromManyThreads();

private:
    void selectSessions(const QStringList& folders, int selected = 0);

    TestEnv m_env;
    // The one shared instance, not a copy: whatever a test sets here is still set for the next one
    // unless init() overwrites it.
    VarnelHelper& m_helper = VarnelHelper::instance();
    // Kept because two tests move the process into folders of their own, one of them a temporary
    // folder that is deleted when the test returns.
    QString m_oldCwd;
};

void TestVarnelHelper::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_helper.setSettingsScope("Varnel", "Varnel");
    m_oldCwd = QDir::currentPath();
}

// Resets only the session list, the selected session and the edition. Other settings, such as the
// date and time formats, keep what the last test wrote.
void TestVarnelHelper::init()
{
    selectSessions({ m_env.storageRoot() });
    m_helper.setSetting("selectedApp", 0);
}

void TestVarnelHelper::cleanup()
{
    QDir::setCurrent(m_oldCwd);
}

// Stores the folders as file URLs and selects one by its index in the list. The index may lie
// outside the list on purpose, as 3 or -1 does for a single folder.
void TestVarnelHelper::selectSessions(const QStringList& folders, int selected)
{
    QStringList urls;
    for (const QString& f : folders)
        urls << QUrl::fromLocalFile(f).toString();
    m_helper.setSessionSetting(urls);
    // Written after the list, because storing a list can change the selection: an empty one leaves
    // it blank.
    m_helper.setSetting("selectedSession", selected);
}

void TestVarnelHelper::editionTables_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("codeName");
    QTest::addColumn<QString>("shortCode");
    QTest::addColumn<QString>("title");
    QTest::newRow("0") << 0 << "ORVIK" << "K1MB" << "Varnel ORVIK";
    QTest::newRow("1") << 1 << "SOLKA" << "L1MB" << "Varnel SOLKA";
    QTest::newRow("2") << 2 << "BRANDEL" << "G3MB" << "Varnel BRANDEL";
    QTest::newRow("3") << 3 << "TALO" << "W1MB" << "Varnel TALO";
    QTest::newRow("4") << 4 << "Qatrel" << "NONE" << "Varnel Testings";
    QTest::newRow("5") << 5 << "DARNOW" << "K1MB" << "Darnow Care";
    // Named as the others are: its files' banners and its window name it.
    QTest::newRow("6") << 6 << "MERIDON" << "NONE" << "Varnel MERIDON";
    QTest::newRow("7") << 7 << "" << "NONE" << "";
    // Codes and title read the low byte only; the code name the whole value.
    QTest::newRow("258") << 258 << "" << "G3MB" << "Varnel BRANDEL";
}

void TestVarnelHelper::editionTables()
{
    QFETCH(int, edition);
    QFETCH(QString, codeName);
    QFETCH(QString, shortCode);
    QFETCH(QString, title);
    m_helper.setSetting("selectedApp", edition);
    // For 258 the low byte is 2, so the short code and title are those of edition 2. The code name
    // is looked up with 258 itself and comes out empty.
    QCOMPARE(m_helper.getSelectedApp(), quint8(edition & 0xFF));
    QCOMPARE(m_helper.getAppCodeName(), codeName);
    QCOMPARE(m_helper.getAppShortCode(), shortCode);
    QCOMPARE(VarnelHelper::getEditionShortCode(uchar(edition)), shortCode);
    QCOMPARE(m_helper.nameHostSoftware(), title);
}

void TestVarnelHelper::storageTreeCreated()
{
    // The folder name carries the code name of edition 0, which init() has selected.
    const QString root = m_env.home() + "/Documents/VarnelORVIK/Storage/";
    selectSessions({ root });
    QVERIFY(m_helper.assureAllDirectoriesExist());
    QDir dir(root);
    // entryList() sorts by name, so the expected folders must be listed alphabetically.
    QCOMPARE(dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({ "CloudSync", "Data", "Devices", "Firmware", "HostSoftware", "JsObject", "JsonStorage",
                           "TestLog", "Users" }));
    QCOMPARE(QDir(root + "CloudSync").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({ "Incoming", "Outgoing" }));
    QCOMPARE(m_helper.getJsonStoragePath(), root + "JsonStorage/");
    // A second call finds the tree in place and must report success again.
    QVERIFY(m_helper.assureAllDirectoriesExist());
}

// A session root that is missing and is not the default one (a drive that is not mounted) is
// left alone: no tree is made on the mount point.
void TestVarnelHelper::missingStorageRootNotCreated()
{
    const QString parent = m_env.home() + "/media";
    QVERIFY(QDir().mkpath(parent));
    // The parent exists but "drive" does not, as with a mount point whose drive is absent.
    selectSessions({ parent + "/drive/Storage/" });
    QVERIFY(!m_helper.assureAllDirectoriesExist());
    QVERIFY(QDir(parent).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestVarnelHelper::noStorageTreeWithoutSession()
{
    QTemporaryDir cwd;
    // With an empty base path a careless join would give a relative path or one at the file
    // system's root. An empty working folder makes the first kind visible, and the checks after
    // the loop look for the second.
    QVERIFY(QDir::setCurrent(cwd.path()));
    // The list has a single entry, so 3 lies past its end and -1 before its start.
    for (int selected : { 3, -1 }) {
        selectSessions({ m_env.storageRoot() }, selected);
        QCOMPARE(m_helper.getBasePath(), QString());
        QCOMPARE(m_helper.getJsonStoragePath(), QString());
        QVERIFY(!m_helper.assureAllDirectoriesExist());
        QVERIFY(!m_helper.isBasePathWritable());
    }
    QVERIFY(QDir(cwd.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QVERIFY(!QFileInfo::exists("/JsonStorage"));
    QVERIFY(!QFileInfo::exists("/Data"));
}

void TestVarnelHelper::emptySessionList()
{
    m_helper.setSessionSetting({});
    // The selection becomes blank text, which still reads as 0 when taken as a number. Callers
    // that use the number alone cannot tell this from the first session being selected.
    QCOMPARE(m_helper.getSetting("selectedSession").toString(), QString());
    QCOMPARE(m_helper.getSetting("selectedSession").toInt(), 0);
    QVERIFY(m_helper.getSessionSetting().isEmpty());
    QCOMPARE(m_helper.getBasePath(), QString());
}

void TestVarnelHelper::dateTimeFilenameFormat_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("fileName");
    // The dots, slashes and colons of the formats turn into dashes and the space between date and
    // time into an underscore, so the result can serve as a file name.
    QTest::newRow("defaults") << "dd.MM.yy" << "hh:mm:ss" << "dd-MM-yy_hh-mm-ss";
    QTest::newRow("slashes") << "yyyy/MM/dd" << "hh:mm" << "yyyy-MM-dd_hh-mm";
}

void TestVarnelHelper::dateTimeFilenameFormat()
{
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QString, fileName);
    m_helper.setSetting("dateFormat", date);
    m_helper.setSetting("timeFormat", time);
    QCOMPARE(m_helper.getDateTimeFormat(), date + " " + time);
    QCOMPARE(m_helper.getDateTimeFilenameFormat(), fileName);
}

void TestVarnelHelper::featureNames()
{
    // The position in this list is the feature's bit, from 0 to 31. A name put in the middle would
    // shift all those behind it.
    const QStringList names {
        "FEATURE_TIMED_IDENTIFY",    "FEATURE_IDLE_SHUTDOWN",      "FEATURE_SENSOR_TEST",
        "FEATURE_DEBUG_MESSAGES",    "FEATURE_LIVE_USB",           "FEATURE_LIVE_BT",
        "FEATURE_RECORD",            "FEATURE_ENTER_BT_OTA_MODE",  "FEATURE_FREQ_MEAS",
        "FEATURE_EVENT_LOGGER",      "FEATURE_LED_ALIVE_DEVCOLOR", "FEATURE_LED_RECORDING",
        "FEATURE_LED_SAMPLING",      "FEATURE_LED_ALIVE_BLINK",    "FEATURE_LED_BT_ACTIVITY",
        "FEATURE_LED_IDENTIFY",      "FEATURE_REC_ON_TIME",        "FEATURE_DISABLE_CHARGING",
        "FEATURE_BTLE_ADVERTISING",  "FEATURE_BT_ENABLED",         "FEATURE_RECORDING_PAUSABLE",
        "FEATURE_BTLE_HR_SLEEPABLE", "FEATURE_COM_TEST",           "FEATURE_POWER_MANAGER",
        "FEATURE_SAMPLE",            "FEATURE_STREAM_TIMEOUT",     "FEATURE_DECA_ALWAYS_ACTIVE",
        "FEATURE_DECA_ROLE",         "FEATURE_DECA_TIMEMASTER",    "FEATURE_SYNC_ON_START",
        "FEATURE_CHARGE_ANIMATION",  "FEATURE_LOW_POWER_MODE",
    };
    for (int bit = 0; bit < names.size(); ++bit) {
        QCOMPARE(m_helper.featureEnumToString(uint(bit)), names.at(bit));
        QCOMPARE(m_helper.featureIndexToString(bit), names.at(bit));
    }
    // The first value past the 32 names, and below that the one before the first. Both must give
    // the fallback text and not read outside the table.
    QCOMPARE(m_helper.featureEnumToString(32), QStringLiteral("UNKNOWN_FEATURE"));
    QCOMPARE(m_helper.featureIndexToString(-1), QStringLiteral("UNKNOWN_FEATURE"));
}

void TestVarnelHelper::textTables_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("state 0") << "state" << 0 << "Initializing";
    QTest::newRow("state 3") << "state" << 3 << "Waiting To Record";
    QTest::newRow("state 7") << "state" << 7 << "Not Connected";
    QTest::newRow("state 8") << "state" << 8 << "Unknown Device State";
    QTest::newRow("state -1") << "state" << -1 << "Unknown Device State";
    QTest::newRow("activity 0") << "activity" << 0 << "Inactivity";
    QTest::newRow("activity 8") << "activity" << 8 << "Intense Activity";
    // Activity classes outside the table give an empty text, whereas the device state, zone,
    // sensor and MPU tables answer with a text of their own.
    QTest::newRow("activity 9") << "activity" << 9 << "";
    QTest::newRow("activity -1") << "activity" << -1 << "";
    QTest::newRow("zone 0") << "zone" << 0 << "Resting";
    QTest::newRow("zone 5") << "zone" << 5 << "Maximum";
    QTest::newRow("zone 6") << "zone" << 6 << "Unknown";
    QTest::newRow("sensor 2") << "sensor" << 2 << "AboutToSleep";
    QTest::newRow("sensor 4") << "sensor" << 4 << "Unknown Activity State";
    QTest::newRow("mpu 1") << "mpu" << 1 << "Sampling";
    QTest::newRow("mpu 7") << "mpu" << 7 << "Unknown MPU mode: 7";
    QTest::newRow("scan on") << "scan" << 1 << "Scanning";
    QTest::newRow("scan off") << "scan" << 0 << "Scan";
    // The screens' track names say no word twice; the catalogue's own names stay as they are.
    QTest::newRow("track contact times") << "track" << 32790 << "Ground Contact Time Stamps";
    QTest::newRow("track contact times V2") << "track" << 32807 << "Ground Contact Time Stamps V2";
    QTest::newRow("track contact time") << "track" << 32788 << "Ground Contact Time";
    QTest::newRow("track contact state") << "track" << 32789 << "Ground Contact Time State";
    QTest::newRow("track acceleration") << "track" << 272 << "Acc. X";
}

// The first column chooses the helper method and the second is cast to what that method takes. Any
// table name not listed ends in the last branch, the scan button, so a new table needs a branch of
// its own.
void TestVarnelHelper::textTables()
{
    QFETCH(QString, table);
    QFETCH(int, value);
    QFETCH(QString, text);
    QString result;
    if (table == "state")
        result = m_helper.deviceStateToString(value);
    else if (table == "activity")
        result = m_helper.getActivityClassName(value);
    else if (table == "zone")
        result = m_helper.hrZoneString(uchar(value));
    else if (table == "sensor")
        result = m_helper.activityStateToString(uint(value));
    else if (table == "mpu")
        result = m_helper.mpuModeToString(uint(value));
    else if (table == "track")
        result = m_helper.trackLabelFromID(value);
    else
        result = m_helper.scanButtonText(value != 0);
    QCOMPARE(result, text);
}

void TestVarnelHelper::msToTimeString_data()
{
    QTest::addColumn<uint>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0u << "00:00:00:000";
    // 3723004 ms is 3600000 + 2 * 60000 + 3 * 1000 + 4, so 1 h, 2 min, 3 s and 4 ms.
    QTest::newRow("mixed") << 3723004u << "01:02:03:004";
    QTest::newRow("past a day") << 90000000u << "25:00:00:000";
    // Hours do not wrap at 24 and may take more than two digits. The largest 32-bit value is 1193
    // h, which is 4294800000 ms, and a rest of 167295 ms, or 2 min 47.295 s.
    QTest::newRow("largest") << 4294967295u << "1193:02:47:295";
}

void TestVarnelHelper::msToTimeString()
{
    QFETCH(uint, ms);
    QFETCH(QString, text);
    QCOMPARE(m_helper.msToTimeString(ms), text);
}

void TestVarnelHelper::vectorAngles_data()
{
    QTest::addColumn<QVector3D>("a");
    QTest::addColumn<QVector3D>("b");
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("beta");
    QTest::newRow("x to y") << QVector3D(1, 0, 0) << QVector3D(0, 1, 0) << M_PI_2 << M_PI_2;
    // Swapping the vectors leaves the plain angle alone and turns the sign of the second one,
    // which has a direction.
    QTest::newRow("y to x") << QVector3D(0, 1, 0) << QVector3D(1, 0, 0) << M_PI_2 << -M_PI_2;
    // A zero vector has no direction. Dividing by its length would give NaN, so 0 is the agreed
    // answer.
    QTest::newRow("zero first") << QVector3D() << QVector3D(1, 2, 3) << 0.0 << 0.0;
    QTest::newRow("zero second") << QVector3D(1, 2, 3) << QVector3D() << 0.0 << 0.0;
    // Rounding puts the cosine of these just outside [-1, 1].
    const QVector3D v(0.2f, 0.7f, 0.3f);
    QTest::newRow("parallel") << v << v * 5.0f << 0.0 << 0.0;
    QTest::newRow("opposite") << v << v * -5.0f << M_PI << -M_PI;
}

void TestVarnelHelper::vectorAngles()
{
    QFETCH(QVector3D, a);
    QFETCH(QVector3D, b);
    QFETCH(double, angle);
    QFETCH(double, beta);
    const double got = m_helper.angleBetweenVectors(a, b);
    const double gotBeta = m_helper.angleBetweenVectorsBeta(a, b);
    QVERIFY(!std::isnan(got));
    // The tolerance is wide because the arc cosine is steep near 1 and -1: a cosine that is off by
    // 1e-7 already moves the angle by about 4.5e-4.
    QVERIFY(std::abs(got - angle) < 1e-3);
    QVERIFY(std::abs(gotBeta - beta) < 1e-3);
}

void TestVarnelHelper::degenerateVectors()
{
    QCOMPARE(m_helper.normVectorLength(QVector3D(), 5.0f), QVector3D());
    // The vector has length 5, so reaching 10 doubles each part. A zero vector cannot be stretched
    // and stays zero.
    QCOMPARE(m_helper.normVectorLength(QVector3D(0, 3, 4), 10.0f), QVector3D(0, 6, 8));
    // A rotation about an axis of no length falls back to the identity.
    QCOMPARE(m_helper.normalQuat(180.0f, QVector3D()), QQuaternion());
    QCOMPARE(m_helper.getQuaternionAxis(QQuaternion(), 2, 3.0f), QVector3D(0, 0, 3));
    // Axes count from 0 to 2. Another index gives the zero vector.
    QCOMPARE(m_helper.getQuaternionAxis(QQuaternion(), 5), QVector3D());
    QCOMPARE(m_helper.addVectors(QVector3D(1, 2, 3), QVector3D(-1, 1, 0)), QVector3D(0, 3, 3));
}

void TestVarnelHelper::quaternionHelpers()
{
    // The axis has length 2 on purpose: it must be normalised first, or the result would not be a
    // unit quaternion.
    const QQuaternion aboutX = m_helper.normalQuat(90.0f, QVector3D(2, 0, 0));
    QVERIFY(qFuzzyCompare(aboutX.length(), 1.0f));
    QVERIFY(qFuzzyCompare(m_helper.rotateVectorByQuaternion(QVector3D(0, 1, 0), aboutX), QVector3D(0, 0, 1)));
    QVERIFY(qFuzzyCompare(m_helper.getQuaternionAxis(aboutX, 1), QVector3D(0, 0, 1)));
    // The extra turn about z is applied after (to the right of) the given rotation.
    const QQuaternion aboutZ = QQuaternion::fromAxisAndAngle(0, 0, 1, 30);
    QVERIFY(qFuzzyCompare(m_helper.quaternionNoRoll(aboutX, 30.0), aboutX * aboutZ));
    // Quaternion products depend on their order, so the reversed product must not match. Without
    // this check a swap could go unnoticed.
    QVERIFY(!qFuzzyCompare(m_helper.quaternionNoRoll(aboutX, 30.0), aboutZ * aboutX));
    const QVector3D euler = m_helper.getEulerFromQuaternion(m_helper.normalQuat(30.0f, QVector3D(1, 0, 0)));
    QVERIFY(std::abs(euler.x() - 30.0f) < 1e-3f);
    QVERIFY(std::abs(euler.y()) < 1e-3f && std::abs(euler.z()) < 1e-3f);
    QVERIFY(qFuzzyCompare(m_helper.rad2Deg(M_PI), 180.0));
}

void TestVarnelHelper::flashPageIndex()
{
    QCOMPARE(VarnelHelper::flashAddressToPageIndex(FlashAddress(0, 0, 0)), 262209);
    // Address zero already maps to 262209. One step in each of the three parts adds 262144, 64 and
    // 1, which is 262209 again, so the result is 524418. The sum does not show which part carries
    // which weight.
    QCOMPARE(VarnelHelper::flashAddressToPageIndex(FlashAddress(1, 1, 1)), 262144 + 64 + 1 + 262209);
}

void TestVarnelHelper::deleteSessionRefuses_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("empty") << "";
    QTest::newRow("relative") << "Storage";
    QTest::newRow("root") << "/";
    // HOME stands for the test's home folder, which is not known when the rows are built; the test
    // puts the real path in.
    QTest::newRow("home") << "HOME";
    QTest::newRow("working folder") << "HOME/Sessions/work";
    QTest::newRow("above working folder") << "HOME/Sessions";
    // This folder exists but is not in the session list, which alone must be enough for a refusal.
    QTest::newRow("not a session") << "HOME/Other";
}

void TestVarnelHelper::deleteSessionRefuses()
{
    QFETCH(QString, path);
    path.replace("HOME", m_env.home());
    const QString work = m_env.home() + "/Sessions/work";
    const QString other = m_env.home() + "/Other";
    QVERIFY(QDir().mkpath(work));
    QVERIFY(QDir().mkpath(other));
    QVERIFY(QDir::setCurrent(work));
    // Everything dangerous is listed, so only the safety checks stand in the way.
    selectSessions({ m_env.storageRoot(), m_env.home(), "/", work, m_env.home() + "/Sessions" });
    // Absolute paths go in as file URLs, as sessions are stored. The empty and the relative one
    // are passed unchanged, since a URL would give them another meaning.
    const QString url = path.startsWith('/') ? QUrl::fromLocalFile(path).toString() : path;
    QVERIFY(!m_helper.deleteSession(url));
    QVERIFY(QFileInfo::exists(work));
    QVERIFY(QFileInfo::exists(other));
    QVERIFY(QFileInfo::exists(m_env.storageRoot()));
}

void TestVarnelHelper::deleteSessionRemovesListedSession()
{
    const QString old = m_env.home() + "/OldSession";
    QVERIFY(QDir().mkpath(old + "/Data/1"));
    QFile f(old + "/Data/1/x.dat");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    selectSessions({ m_env.storageRoot(), old });
    // The list holds this folder without the closing slash, so the comparison must not depend on
    // it. The session has files in nested folders and is not the selected one.
    QVERIFY(m_helper.deleteSession(QUrl::fromLocalFile(old + "/").toString()));
    QVERIFY(!QFileInfo::exists(old));
    QVERIFY(QFileInfo::exists(m_env.storageRoot()));
}

void TestVarnelHelper::jsObjectRoundTrip()
{
    const QVariantMap saved { { "name", "left foot" }, { "count", 3 }, { "list", QVariantList { 1, 2 } } };
    m_helper.saveJsObject("settings.json", saved);
    QVERIFY(QFileInfo::exists(m_env.storageRoot() + "JsObject/settings.json"));
    const QVariantMap loaded = m_helper.loadJsObject("settings.json");
    QCOMPARE(loaded.value("name").toString(), QStringLiteral("left foot"));
    QCOMPARE(loaded.value("count").toInt(), 3);
    QCOMPARE(loaded.value("list").toList().size(), 2);

    // The expected warning must be announced before the call that logs it. A missing file gives an
    // empty map, just as the unreadable one below does.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Couldn't open save file\\..*missing"));
    QVERIFY(m_helper.loadJsObject("missing.json").isEmpty());

    QFile broken(m_env.storageRoot() + "JsObject/broken.json");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unreadable JS object.*"));
    QVERIFY(m_helper.loadJsObject("broken.json").isEmpty());
}

void TestVarnelHelper::jsObjectNamesConfined_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../escaped.json";
    QTest::newRow("sub folder") << "sub/escaped.json";
    // A backslash is an ordinary character in Linux file names, yet the name is refused all the
    // same.
    QTest::newRow("backslash") << "..\\escaped.json";
    QTest::newRow("dots only") << "..";
    QTest::newRow("empty") << "";
}

void TestVarnelHelper::jsObjectNamesConfined()
{
    QFETCH(QString, name);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refused JS object name.*"));
    m_helper.saveJsObject(name, { { "a", 1 } });
    // Announced a second time because saving and loading each log their own refusal, and one
    // announcement covers one message.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refused JS object name.*"));
    QVERIFY(m_helper.loadJsObject(name).isEmpty());
    // Saving returns no result, so the disk has to tell. From the JsObject folder,
    // "../escaped.json" would land right here in the storage root.
    QVERIFY(!QFileInfo::exists(m_env.storageRoot() + "escaped.json"));
    QVERIFY(!QFileInfo::exists(m_env.storageRoot() + "JsObject/sub"));
}

void TestVarnelHelper::calibrationFileMatchesWholeSerial()
{
    const QString folder = m_env.storageRoot() + "Calibration/";
    QVERIFY(QDir().mkpath(folder));
    const QDateTime now = QDateTime::currentDateTime();
    const QList<QPair<QString, QDateTime>> files {
        { "cal_21a.pwcdm", now },               // another sensor, newest of all
        { "old_1a.pwcdm", now.addSecs(-7200) },
        { "new_1a.pwcdm", now.addSecs(-3600) },
        { "new_1a.pwcdm.bak", now },
    };
    for (const auto& [name, time] : files) {
        QFile f(folder + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Setting the time needs an open file. Nothing is written, so closing does not replace it
        // with the current time.
        QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    QDateTime modified;
    QCOMPARE(m_helper.latestCalibrationFile(0x1a, &modified), folder + "new_1a.pwcdm");
    // Compared in whole seconds, as a file system may store times less finely than QDateTime holds
    // them.
    QCOMPARE(modified.toSecsSinceEpoch(), now.addSecs(-3600).toSecsSinceEpoch());
    QCOMPARE(m_helper.latestCalibrationFile(0x21a), folder + "cal_21a.pwcdm");
    QCOMPARE(m_helper.latestCalibrationFile(0x2), QString());
}

void TestVarnelHelper::writabilityProbeLeavesUserFiles()
{
    QFile user(m_env.storageRoot() + "test.txt");
    QVERIFY(user.open(QIODevice::WriteOnly));
    user.write("notes of the user");
    user.close();
    // Taken after the user's file exists. The same list afterwards shows that the probe neither
    // removed that file nor left one of its own.
    const QStringList before = QDir(m_env.storageRoot()).entryList(QDir::Files);
    QVERIFY(m_helper.isBasePathWritable());
    QVERIFY(user.open(QIODevice::ReadOnly));
    QCOMPARE(user.readAll(), QByteArray("notes of the user"));
    QCOMPARE(QDir(m_env.storageRoot()).entryList(QDir::Files), before);
}

void TestVarnelHelper::copyRecursively()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src";
    QVERIFY(QDir().mkpath(src + "/sub/deeper"));
    QVERIFY(QDir().mkpath(src + "/empty"));
    for (const QString& name : { src + "/a.txt", src + "/sub/deeper/b.txt" }) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Each file holds its own source path, so a copy that mixed up two files would be noticed.
        f.write(name.toUtf8());
    }
    QVERIFY(m_helper.copyRecursively(src, tmp.path() + "/dst"));
    // Folders without files must be copied too, not just those on the way to a file.
    QVERIFY(QFileInfo(tmp.path() + "/dst/empty").isDir());
    QFile copied(tmp.path() + "/dst/sub/deeper/b.txt");
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), QString(src + "/sub/deeper/b.txt").toUtf8());
    // Existing files are not overwritten.
    QVERIFY(!m_helper.copyRecursively(src, tmp.path() + "/dst"));
    // The source is checked before the target folder is made, so a failed call leaves no empty
    // target behind.
    QVERIFY(!m_helper.copyRecursively(tmp.path() + "/missing", tmp.path() + "/dst2"));
    QVERIFY(!QFileInfo::exists(tmp.path() + "/dst2"));
}

void TestVarnelHelper::copyIntoItselfRefused()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src";
    QVERIFY(QDir().mkpath(src + "/sub"));
    // Four ways to name a place inside the source or the source itself. The last one leaves the
    // folder and comes back, so paths have to be resolved before they are compared.
    for (const QString& dest : { src + "/sub/copy", src, src + "/", src + "/../src/x" }) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing to copy.*"));
        QVERIFY(!m_helper.copyRecursively(src, dest));
    }
    QCOMPARE(QDir(src).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({ "sub" }));
    // A copy that began before the refusal would have left "copy" in here.
    QVERIFY(QDir(src + "/sub").isEmpty());
    // A sibling whose name starts like the source is not inside it.
    QVERIFY(m_helper.copyRecursively(src, src + "2"));
}

void TestVarnelHelper::deviceLookups()
{
    Helper::setDeviceInfo(0x1a, "Left foot", "123456789012-K1MB-x");
    Helper::setDeviceInfo(0x2b, "Hip", "V1.2");
    QCOMPARE(m_helper.getDeviceLabelBySerial(0x1a), QStringLiteral("Left foot"));
    // Serial texts are read as hexadecimal in either case, so "1A" finds 0x1a.
    QCOMPARE(m_helper.getDeviceLabelBySerialString("1A"), QStringLiteral("Left foot"));
    // A device without an entry is shown by its serial in hexadecimal. Text that is no number
    // reads as 0 and therefore gives "0" in the next check.
    QCOMPARE(m_helper.getDeviceLabelBySerial(0xabc), QStringLiteral("abc"));
    QCOMPARE(m_helper.getDeviceLabelBySerialString("not hex"), QStringLiteral("0"));
    QCOMPARE(m_helper.getDeviceFirmwareRevision(0x1a), QStringLiteral("123456789012-K1MB-x"));
    // The version is the number in front of the first dash. A revision without that form, such as
    // "V1.2", and an unknown device both give 0.
    QCOMPARE(m_helper.getDeviceFirmwareVersion(0x1a), Q_UINT64_C(123456789012));
    QCOMPARE(m_helper.getDeviceFirmwareVersion(0x2b), Q_UINT64_C(0));
    QCOMPARE(m_helper.getDeviceFirmwareRevision(0x99), QStringLiteral("DEVICE_OFFLINE"));
    QCOMPARE(m_helper.getDeviceFirmwareVersion(0x99), Q_UINT64_C(0));
    QCOMPARE(m_helper.getMobileDeviceSerialString(), QStringLiteral("5233b"));
    // The device entries are shared by the whole process, so the test takes its own out again.
    Helper::removeDeviceInfo(0x1a);
    Helper::removeDeviceInfo(0x2b);
}

void TestVarnelHelper::countersFromManyThreads()
{
    // Earlier tests share these counters, so exact totals can be expected only after a reset.
    m_helper.resetObjectCounters();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 20000; ++i) {
                m_helper.countTrackCreated();
                m_helper.countTrackDestroyed();
            }
        });
    }
    // The totals are final only once the threads have ended. Four threads with 20000 rounds each
    // give 80000, and an increment that was not atomic could lose some of them.
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(m_helper.objectCount(VarnelHelper::TracksCreated), Q_UINT64_C(80000));
    QCOMPARE(m_helper.objectCount(VarnelHelper::TracksDestroyed), Q_UINT64_C(80000));
    QCOMPARE(m_helper.objectCount(VarnelHelper::MeasurementsCreated), Q_UINT64_C(0));
    m_helper.resetObjectCounters();
    QCOMPARE(m_helper.objectCount(VarnelHelper::TracksCreated), Q_UINT64_C(0));
}

QTEST_GUILESS_MAIN(TestVarnelHelper)
#include "tst_varnelhelper.moc"
