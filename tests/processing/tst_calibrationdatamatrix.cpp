// The calibration record: its 216-byte file read and written bit for bit, refused when short, read
// alike whatever follows it or whatever version it names, and the newest record of a sensor found
// among the records of all sensors; a record without a folder is never saved.
#include "calibrationdatamatrix.h"
#include "helper.h"
#include "streamcheck.h"
#include "testenv.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The calibration folder of the session the environment sets up.
QString folder()
{
    return Helper::instance().getCalibrationPath();
}

CalibrationDataMatrix::Values sampleValues()
{
    CalibrationDataMatrix::Values values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = double(i) * 1.25 - 7.0;
    // Values that only survive a bit-exact copy.
    values[1] = -0.0;
    // The smallest denormal turns to zero in single precision or where denormals are flushed.
    values[4] = std::numeric_limits<double>::denorm_min();
    values[9] = std::numeric_limits<double>::quiet_NaN();
    values[23] = -std::numeric_limits<double>::infinity();
    return values;
}

// Compares bytes because == would call -0.0 and 0.0 equal and a NaN different from itself.
bool sameBits(const CalibrationDataMatrix::Values& a, const CalibrationDataMatrix::Values& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

QByteArray recordBytes(const CalibrationDataMatrix& record)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    StreamCheck::prepare(stream);
    // writeToStream is not const, hence the cast. The stream has to be prepared the same way here
    // and in readRecord, or the two would not agree on the format.
    const_cast<CalibrationDataMatrix&>(record).writeToStream(stream);
    return bytes;
}

// The record read from the bytes as a new object, or null when refused; *announcements counts the
// announcements of the reader (-1: a refused read handed out an object).
std::unique_ptr<CalibrationDataMatrix> readRecord(const QByteArray& bytes, int* announcements = nullptr)
{
    QDataStream stream(bytes);
    StreamCheck::prepare(stream);
    CalibrationDataMatrix reader;
    QSignalSpy announced(&reader, &CalibrationDataMatrix::loadedCalibrationDataMatrixFromDisk);
    Storable* loaded = nullptr;
    // With false the reader makes a new object and hands it out through loaded, and the caller
    // owns it; with true, as in failedReadInPlaceKeepsTheObject, it reads into itself.
    const bool ok = reader.readFromStream(stream, false, &loaded);
    if (announcements)
        *announcements = !ok && loaded ? -1 : announced.count();
    if (!ok)
        return nullptr;
    auto* record = qobject_cast<CalibrationDataMatrix*>(loaded);
    // The announcement must come exactly once and carry the very object handed out, otherwise the
    // read counts as refused here.
    if (!record || announced.count() != 1 || announced.at(0).at(0).value<CalibrationDataMatrix*>() != record)
        return nullptr;
    return std::unique_ptr<CalibrationDataMatrix>(record);
}

bool setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    // ReadWrite keeps the content, and setFileTime needs the file open. A missing file would be
    // created, so a wrong path does not fail here.
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

}

class TestCalibrationDataMatrix : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void recordRoundTripsBitForBit();
    void recordLength_data();
    void recordLength();
    void failedReadInPlaceKeepsTheObject();
    void latestRecordOfASensor();
    void recordWithoutAFolderIsNotSaved();

private:
    QString pathOf(quint64 measurementId, quint64 serial) const;

    TestEnv m_env;
};

void TestCalibrationDataMatrix::initTestCase()
{
    QVERIFY(m_env.isValid());
    // QSignalSpy needs the argument type of the announcement registered to record the pointer.
    qRegisterMetaType<CalibrationDataMatrix*>();
}

void TestCalibrationDataMatrix::init()
{
    // Each test starts without the folder, which makes the file count and the checks for no record
    // hold; saving has to work from there.
    QDir(Helper::instance().getCalibrationPath()).removeRecursively();
}

QString TestCalibrationDataMatrix::pathOf(quint64 measurementId, quint64 serial) const
{
    // Has to give the name the record is saved under: both numbers in hex without padding, for
    // example 6b_3c01.pwcdm. The calibration path already ends with a separator.
    return Helper::instance().getCalibrationPath() + Helper::toHex(measurementId) + "_" + Helper::toHex(serial)
            + ".pwcdm";
}

void TestCalibrationDataMatrix::recordRoundTripsBitForBit()
{
    // The measurement id needs more than 32 bits, so a field cut to 32 bits would come back as 1.
    const CalibrationDataMatrix record(folder(), 0x6b00000001, 0x3c01, sampleValues());
    const QByteArray bytes = recordBytes(record);
    // Version, measurement id and serial take 8 bytes each, and the 24 values take 192 together.
    QCOMPARE(bytes.size(), 216);
    // Big-endian fields: the version first.
    QCOMPARE(bytes.left(8).toHex(), QByteArray("000000000134139b"));
    int announcements = 0;
    const std::unique_ptr<CalibrationDataMatrix> read = readRecord(bytes, &announcements);
    QVERIFY(read);
    QCOMPARE(announcements, 1);
    QCOMPARE(read->measurementId(), quint64(0x6b00000001));
    QCOMPARE(read->deviceSerial(), quint64(0x3c01));
    QVERIFY(sameBits(read->values(), record.values()));
    QCOMPARE(read->getLabel(), QString());
    QCOMPARE(read->generateFileName(), QString("6b00000001_3c01"));
}

void TestCalibrationDataMatrix::recordLength_data()
{
    const QByteArray whole = recordBytes(CalibrationDataMatrix(folder(), 0x6b, 0x3c01, sampleValues()));
    QByteArray otherVersion = whole;
    // Byte 7 is the lowest of the big-endian version field; only 9b becomes 77.
    otherVersion[7] = char(0x77);
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("read");
    QTest::newRow("216 bytes") << whole << true;
    QTest::newRow("215 bytes") << whole.left(215) << false;
    QTest::newRow("217 bytes: the first 216") << whole + QByteArray(1, '\x55') << true;
    QTest::newRow("ids only") << whole.left(24) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("another version") << otherVersion << true;
}

void TestCalibrationDataMatrix::recordLength()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, read);
    // Starts at -1 so that readRecord has to set it; 0 for a refused row means neither an
    // announcement nor an object handed out.
    int announcements = -1;
    const std::unique_ptr<CalibrationDataMatrix> record = readRecord(bytes, &announcements);
    QCOMPARE(bool(record), read);
    QCOMPARE(announcements, read ? 1 : 0);
    if (read) {
        QCOMPARE(record->measurementId(), quint64(0x6b));
        QCOMPARE(record->deviceSerial(), quint64(0x3c01));
        QVERIFY(sameBits(record->values(), sampleValues()));
    }
}

void TestCalibrationDataMatrix::failedReadInPlaceKeepsTheObject()
{
    CalibrationDataMatrix record(folder(), 0x6b, 0x3c01, sampleValues());
    const QByteArray other = recordBytes(CalibrationDataMatrix(folder(), 0x6c, 0x3c02, {}));
    // 200 bytes hold both ids and 22 of the 24 values, so the read fails late. Ids and values
    // differ from the record's own, and anything stored before the shortage was noticed would
    // show.
    QDataStream stream(other.left(200));
    StreamCheck::prepare(stream);
    Storable* loaded = nullptr;
    QVERIFY(!record.readFromStream(stream, true, &loaded));
    QVERIFY(!loaded);
    QCOMPARE(record.measurementId(), quint64(0x6b));
    QCOMPARE(record.deviceSerial(), quint64(0x3c01));
    QVERIFY(sameBits(record.values(), sampleValues()));
}

void TestCalibrationDataMatrix::latestRecordOfASensor()
{
    QVERIFY(!CalibrationDataMatrix::loadLatest(Helper::instance(), 0x1a));
    CalibrationDataMatrix::Values older {};
    older.fill(1.0);
    CalibrationDataMatrix::Values newer {};
    newer.fill(2.0);
    // The measurement with the higher id is the older calibration: time decides, not the name.
    QVERIFY(CalibrationDataMatrix(folder(), 0x70, 0x1a, older).saveToDiskImmediate());
    QVERIFY(CalibrationDataMatrix(folder(), 0x60, 0x1a, newer).saveToDiskImmediate());
    // Serial 21a ends in the same digits as 1a and its file is the newest of the three, so
    // matching the end of the name without the underscore would find this one.
    QVERIFY(CalibrationDataMatrix(folder(), 0x80, 0x21a, older).saveToDiskImmediate());
    const QDateTime now = QDateTime::currentDateTime();
    // Times are set by hand because three saves in a row may carry the same one.
    QVERIFY(setModified(pathOf(0x70, 0x1a), now.addSecs(-7200)));
    QVERIFY(setModified(pathOf(0x60, 0x1a), now.addSecs(-3600)));
    QVERIFY(setModified(pathOf(0x80, 0x21a), now));
    // Three files also prove pathOf right, since setModified would have created a further one
    // under a wrong name.
    QCOMPARE(QDir(Helper::instance().getCalibrationPath()).entryList(QDir::Files).size(), 3);

    const std::unique_ptr<CalibrationDataMatrix> latest = CalibrationDataMatrix::loadLatest(Helper::instance(), 0x1a);
    QVERIFY(latest);
    QCOMPARE(latest->measurementId(), quint64(0x60));
    QCOMPARE(latest->deviceSerial(), quint64(0x1a));
    QVERIFY(sameBits(latest->values(), newer));
    QCOMPARE(CalibrationDataMatrix::loadLatest(Helper::instance(), 0x21a)->measurementId(), quint64(0x80));

    // A newest record that cannot be read gives none, never an older one in its place.
    QFile cut(pathOf(0x90, 0x1a));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    // 100 bytes are less than half a record, so the reader refuses the newest file.
    cut.write(QByteArray(100, '\0'));
    cut.close();
    QVERIFY(setModified(pathOf(0x90, 0x1a), now));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to load data file"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Calibration record could not be read"));
    QVERIFY(!CalibrationDataMatrix::loadLatest(Helper::instance(), 0x1a));
}

void TestCalibrationDataMatrix::recordWithoutAFolderIsNotSaved()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("outside the storage root"));
    QVERIFY(!CalibrationDataMatrix(QString(), 0x70, 0x1a, sampleValues()).saveToDiskImmediate());
    // Nothing may have landed in the calibration folder either, which init had removed.
    QVERIFY(!CalibrationDataMatrix::loadLatest(Helper::instance(), 0x1a));
}

QTEST_GUILESS_MAIN(TestCalibrationDataMatrix)
#include "tst_calibrationdatamatrix.moc"
