/*
 * Tests the beacon datagram format and the receiver that turns such datagrams into reports. The
 * parsing tests encode a sample record, damage its bytes and check that parse() refuses the
 * result, while the round trip checks that intact records come back unchanged. The last test sends
 * real UDP datagrams over loopback to a receiver in a worker thread. Its signals are queued back
 * to the test's thread, so the list of reports needs no lock but fills only while that thread's
 * event loop runs.
 */
#include "beacondatagram.h"
#include "beaconreceiver.h"
#include "helper.h"
#include "testenv.h"

#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

namespace {
struct Report
{
    QString anchor;
    QString tag;
    qulonglong timeStamp;
    int rssi;
};

BeaconDatagram sample(const QString& tag = QStringLiteral("C4:7C:8D:6A:12:34"), qint64 timeStamp = 1000,
                      schar rssi = -65)
{
    BeaconDatagram record;
    record.anchor = QStringLiteral("scanner-hall-2");
    record.timeStamp = timeStamp;
    record.tag = tag;
    record.rssi = rssi;
    return record;
}

// Overwrites the four bytes at `offset` with a big-endian length. `data` is a copy, so the
// caller's datagram stays intact; `offset + 4` must not exceed its size.
QByteArray withLength(QByteArray data, int offset, quint32 length)
{
    qToBigEndian(length, data.data() + offset);
    return data;
}

// A receiver on a free loopback port in its own thread, collecting its reports in this thread.
struct RunningReceiver
{
    RunningReceiver()
        : receiver(new BeaconReceiver(QHostAddress::LocalHost))
    {
        // `context` lives in the thread that built this object, so the lambda runs there and not
        // in the worker that emits the signal.
        QObject::connect(receiver, &BeaconReceiver::newRSSI, &context,
                         [this](const QString& anchor, const QString& tag, qulonglong timeStamp, schar rssi) {
                             reports.append({ anchor, tag, timeStamp, int(rssi) });
                         });
        receiver->startInThread(&thread, QStringLiteral("beaconReceiverWorkerThread"));
        // The receiver has no parent; it is deleted as its thread finishes, hence no delete in the
        // destructor.
        QObject::connect(&thread, &QThread::finished, receiver, &QObject::deleteLater);
        thread.start();
    }
    ~RunningReceiver()
    {
        thread.quit();
        // A QThread must not be destroyed while it still runs, so the destructor blocks until the
        // worker has ended.
        thread.wait();
    }

    QObject context;
    QThread thread;
    BeaconReceiver* receiver;
    QList<Report> reports;
};
}

class TestBeaconReceiver : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void roundTrip();
    void rejectsMalformed_data();
    void rejectsMalformed();
    void rejectsEveryTruncation();
    void emitsSenderAddressInArrivalOrder();

private:
    TestEnv m_env;
};

void TestBeaconReceiver::initTestCase()
{
    // With port 0 the system picks a free port at bind time, so a test run cannot collide with a
    // port in use.
    Helper::instance().setSetting("Network/BeaconScannerUdpPort", 0);
}

void TestBeaconReceiver::roundTrip()
{
    BeaconDatagram nullTexts;
    nullTexts.rssi = 12;
    for (const BeaconDatagram& record : { sample(), sample(QString::fromUtf8("Tag \xE2\x82\xAC"), -5, 0), nullTexts }) {
        BeaconDatagram parsed;
        QVERIFY(BeaconDatagram::parse(record.encode(), &parsed));
        QCOMPARE(parsed.anchor, record.anchor);
        // QString compares null and empty as equal, so nullness needs its own check.
        QCOMPARE(parsed.anchor.isNull(), record.anchor.isNull());
        QCOMPARE(parsed.timeStamp, record.timeStamp);
        QCOMPARE(parsed.tag, record.tag);
        QCOMPARE(parsed.tag.isNull(), record.tag.isNull());
        QCOMPARE(int(parsed.rssi), int(record.rssi));
    }
}

void TestBeaconReceiver::rejectsMalformed_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray good = sample().encode();
    // A four-byte length, then two bytes per character: the 14 characters of the sample anchor
    // give 32. The eight-byte time stamp follows, which puts the tag's length at offset 40.
    const int anchorBytes = 4 + 2 * sample().anchor.size();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("trailing byte") << good + 'x';
    QTest::newRow("odd anchor length") << withLength(good, 0, quint32(anchorBytes - 4 - 1));
    QTest::newRow("anchor past end") << withLength(good, 0, quint32(good.size()));
    QTest::newRow("anchor near 4 GiB") << withLength(good, 0, 0xFFFFFFFEu);
    QTest::newRow("tag past end") << withLength(good, anchorBytes + 8, 0x7FFFFFF0u);
    // The tag's text alone fills kMaxSize bytes at two per character, so the other fields push the
    // datagram over the limit.
    BeaconDatagram huge = sample(QString(BeaconDatagram::kMaxSize / 2, QLatin1Char('A')));
    QTest::newRow("over 64 KiB") << huge.encode();
}

void TestBeaconReceiver::rejectsMalformed()
{
    QFETCH(QByteArray, data);
    // The marker tag shows that a failed parse leaves the output record as it was.
    BeaconDatagram parsed = sample(QStringLiteral("untouched"));
    QVERIFY(!BeaconDatagram::parse(data, &parsed));
    QCOMPARE(parsed.tag, QStringLiteral("untouched"));
}

void TestBeaconReceiver::rejectsEveryTruncation()
{
    const QByteArray good = sample().encode();
    for (int length = 0; length < good.size(); ++length) {
        BeaconDatagram parsed;
        QVERIFY2(!BeaconDatagram::parse(good.left(length), &parsed), qPrintable(QString::number(length)));
    }
}

void TestBeaconReceiver::emitsSenderAddressInArrivalOrder()
{
    RunningReceiver running;
    // The port stays 0 until the worker has bound its socket, so nothing can be sent before this.
    QTRY_VERIFY(running.receiver->boundPort() != 0);
    QCOMPARE(running.thread.objectName(), QStringLiteral("beaconReceiverWorkerThread"));
    QCOMPARE(running.receiver->thread(), &running.thread);

    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = running.receiver->boundPort();
    const QByteArray first = sample(QStringLiteral("AA:00:00:00:00:01"), 1000, -65).encode();
    // The two damaged datagrams sit between valid ones: the receiver must drop them and carry on
    // with those that follow.
    const QList<QByteArray> datagrams {
        first,
        first.left(first.size() - 1),
        withLength(first, 0, 0xFFFFFFF0u),
        sample(QStringLiteral("AA:00:00:00:00:02"), 2000, -71).encode(),
        sample(QStringLiteral("AA:00:00:00:00:03"), 3000, -80).encode(),
    };
    for (const QByteArray& datagram : datagrams)
        QCOMPARE(sender.writeDatagram(datagram, QHostAddress::LocalHost, port), qint64(datagram.size()));

    QTRY_COMPARE(running.reports.size(), 3);
    // The anchor expected is the sender's address, not the "scanner-hall-2" carried in the
    // datagram.
    const QList<Report> expected {
        { "127.0.0.1", "AA:00:00:00:00:01", 1000, -65 },
        { "127.0.0.1", "AA:00:00:00:00:02", 2000, -71 },
        { "127.0.0.1", "AA:00:00:00:00:03", 3000, -80 },
    };
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(running.reports.at(i).anchor, expected.at(i).anchor);
        QCOMPARE(running.reports.at(i).tag, expected.at(i).tag);
        QCOMPARE(running.reports.at(i).timeStamp, expected.at(i).timeStamp);
        QCOMPARE(running.reports.at(i).rssi, expected.at(i).rssi);
    }
}

QTEST_GUILESS_MAIN(TestBeaconReceiver)
#include "tst_beaconreceiver.moc"
