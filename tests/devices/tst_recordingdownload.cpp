// A recording held by the simulated sensor, downloaded over a pseudo-terminal the way the program
// does it (allocation table, header, data pages), must give exactly the samples of the sensor's CSV.
#include "helper.h"
#include "messages/uploaddatapages.h"
#include "messages/uploadheader.h"
#include "messages/parsedatastream.h"
#include "messages/uploadmat.h"
#include "ownedtracklist.h"
#include "ptyclient.h"
#include "tracksamples.h"
#include "ptyserver.h"
#include "simulatedsensor.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"

#include <QProcess>
#include <QtTest>

namespace {

// Every track the header names is added to the list, except the invisible ones (data width 0),
// which the sensor never sends.
void addTracksFound(ParseHeader& header, TrackList& list)
{
    QObject::connect(&header, &ParseHeader::DeviceTrackFound, &list,
                     [&list](qulonglong, qulonglong, ushort track, uchar width, ushort downSampling, uchar config) {
                         if (width != 0)
                             list.AddTrack(track, downSampling, width, config);
                     });
}

// Downloads one recording of the allocation table as the program does: its header into the track
// list, then its data pages, which never reach into the recording after it. The pages read, or -1
// when an exchange failed or the upload did not end as done.
int download(PtyClient& client, quint64 serial, quint64 id, const UploadMAT::Table& table, TrackList& list)
{
    const FlashAddress start(table.value(id).first);
    const FlashAddress stop(table.value(id).second);
    UploadHeader header(serial, start, id);
    addTracksFound(header, list);
    if (!client.exchange(header))
        return -1;

    FlashAddress first = start;
    first.nextPage();
    UploadDataPages upload(serial, id, first, stop);
    upload.setNextRecordingStart(UploadMAT::nextRecordingStart(table, id));
    upload.DeviceTrackListChanged(serial, id, &list);
    QSignalSpy done(&upload, &UploadDataPages::uploadDone);
    QSignalSpy pages(&upload, &UploadDataPages::uploadPageDone);
    for (int request = 0; request < 1000 && done.isEmpty(); ++request) {
        if (!client.write(upload.composeMessage())
            || !upload.parseBuffer(client.readFrames(int(upload.getPagesRequested()), 30000)))
            return -1;
    }
    return done.count() == 1 ? pages.count() : -1;
}

}

class TestRecordingDownload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void downloadGivesTheCsvSamples_data();
    void downloadGivesTheCsvSamples();
    void openRecordingEndsAtItsLastSample_data();
    void openRecordingEndsAtItsLastSample();
    void liveStreamGivesTheRecordingSamples_data();
    void liveStreamGivesTheRecordingSamples();
    void programWritesCsvAndHoldsRecording();

private:
    TestEnv m_env;
};

void TestRecordingDownload::downloadGivesTheCsvSamples_data()
{
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<QString>("tracks");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("seconds");
    QTest::newRow("records with CRC, several requests")
        << QByteArray("200101120000K1MB") << QStringLiteral("528:4,275:2/2/2:2:1,307:2/2/2:5,1298:5/1/2:3:0:u") << 100
        << 60;
    QTest::newRow("records without CRC") << QByteArray("170704000000K1MB") << QStringLiteral("528:4,291:2/2/2:1:2")
                                         << 50 << 120;
    // A hip sensor of a SOLKA kit: raw acceleration held invisible before and between the sent
    // tracks, the belt's tracks unsigned, target counts above 1000 kept as 1000.
    QTest::newRow("invisible, unsigned and capped tracks")
            << QByteArray("200101120000K1MB")
            << QStringLiteral("272:2:1:2:i,273:2:1:2,274:2:1:2:i,32970:2,32973:2,1552:2:3,1553:2:3") << 100 << 60;
}

void TestRecordingDownload::downloadGivesTheCsvSamples()
{
    QFETCH(QByteArray, firmware);
    QFETCH(QString, tracks);
    QFETCH(int, frequency);
    QFETCH(int, seconds);

    SimulatedSensor sensor;
    sensor.values().firmware = firmware;
    const quint64 serial = sensor.values().serial;
    const quint64 id = 0x5E551011;
    SimRecording recording;
    QString error;
    QVERIFY2(recording.parseTracks(tracks, &error), qPrintable(error));
    recording.baseFrequency = quint16(frequency);
    recording.durationSeconds = quint32(seconds);
    recording.measurementId = id;
    QVERIFY2(sensor.holdRecording(recording, &error), qPrintable(error));
    const QString csv = m_env.home() + QStringLiteral("/recording.csv");
    QVERIFY2(sensor.heldRecordings().last().writeCsv(csv, &error), qPrintable(error));

    PtyServer server(&sensor);
    QVERIFY2(server.open(), qPrintable(server.errorString()));
    PtyClient client(server.slavePath());
    QVERIFY(client.isOpen());
    // The firmware the program read from the sensor decides the record layout.
    Helper::setDeviceInfo(serial, QStringLiteral("sim"), QString::fromLatin1(firmware));

    UploadMAT mat(serial);
    for (int i = 0; i < 70 && !mat.isFinished(); ++i)
        QVERIFY(client.exchange(mat));
    QVERIFY(mat.getTable().contains(id));
    const FlashAddress start(mat.getTable().value(id).first);
    const FlashAddress stop(mat.getTable().value(id).second);

    OwnedTrackList list(serial, id);
    const int pages = download(client, serial, id, mat.getTable(), list);
    QCOMPARE(int(list.getNumberOfTracks()), recording.sentTracks());
    QCOMPARE(pages, start.pagesBetween(stop));
    QVERIFY(pages > UploadDataPages::MaxPagesPerRequest);
    QVERIFY2(matchesCsv(list, csv, recording.sentTracks(), &error), qPrintable(error));
    Helper::removeDeviceInfo(serial);
}

void TestRecordingDownload::openRecordingEndsAtItsLastSample_data()
{
    QTest::addColumn<int>("openSeconds");
    QTest::addColumn<int>("nextSeconds");
    // The next recording starts right after the open one, within the open one's first request or
    // several requests later.
    QTest::newRow("next recording within the same request") << 20 << 40;
    QTest::newRow("next recording requests later") << 90 << 30;
}

void TestRecordingDownload::openRecordingEndsAtItsLastSample()
{
    QFETCH(int, openSeconds);
    QFETCH(int, nextSeconds);
    SimulatedSensor sensor;
    const quint64 serial = sensor.values().serial;
    Helper::setDeviceInfo(serial, QStringLiteral("sim"), QString::fromLatin1(sensor.values().firmware));
    QString error;
    // Same tracks in both: samples of the next recording would land on the open one's numbers.
    SimRecording open;
    QVERIFY2(open.parseTracks(QStringLiteral("528:4,275:2/2/2:2"), &error), qPrintable(error));
    open.durationSeconds = quint32(openSeconds);
    open.measurementId = 0x0BE4;
    SimRecording next = open;
    next.durationSeconds = quint32(nextSeconds);
    next.measurementId = 0x0BE5;
    QVERIFY2(sensor.holdRecording(open, &error, SimulatedSensor::LeftOpen), qPrintable(error));
    QVERIFY2(sensor.holdRecording(next, &error), qPrintable(error));
    const QString openCsv = m_env.home() + QStringLiteral("/open.csv");
    const QString nextCsv = m_env.home() + QStringLiteral("/next.csv");
    QVERIFY2(sensor.heldRecordings().at(0).writeCsv(openCsv, &error), qPrintable(error));
    QVERIFY2(sensor.heldRecordings().at(1).writeCsv(nextCsv, &error), qPrintable(error));

    PtyServer server(&sensor);
    QVERIFY2(server.open(), qPrintable(server.errorString()));
    PtyClient client(server.slavePath());
    QVERIFY(client.isOpen());
    UploadMAT mat(serial);
    for (int i = 0; i < 70 && !mat.isFinished(); ++i)
        QVERIFY(client.exchange(mat));
    const UploadMAT::Table table = mat.getTable();
    QCOMPARE(FlashAddress(table.value(open.measurementId).second), FlashAddress::last());

    OwnedTrackList openList(serial, open.measurementId);
    const int openPages = download(client, serial, open.measurementId, table, openList);
    QVERIFY2(matchesCsv(openList, openCsv, 2, &error), qPrintable(error));
    // Not one page of the next recording was asked for.
    const FlashAddress nextStart(table.value(next.measurementId).first);
    QCOMPARE(openPages, FlashAddress(table.value(open.measurementId).first).pagesBetween(nextStart) - 1);

    OwnedTrackList nextList(serial, next.measurementId);
    QVERIFY(download(client, serial, next.measurementId, table, nextList) > 0);
    QVERIFY2(matchesCsv(nextList, nextCsv, 2, &error), qPrintable(error));
    Helper::removeDeviceInfo(serial);
}

void TestRecordingDownload::liveStreamGivesTheRecordingSamples_data()
{
    QTest::addColumn<QString>("tracks");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("recordsPerTick");
    // 0: the reads as the sensor sends them; else reads of at least this many bytes.
    QTest::addColumn<int>("readSize");
    QTest::newRow("reads as sent") << QStringLiteral("528:4,275:2/2/2:2") << 50 << 7 << 0;
    // A USB link at this rate delivers reads of 4 KB and more.
    QTest::newRow("fast stream in reads of 4 KB and more")
        << QStringLiteral("275:2/2/2,291:2/2/2,307:2/2/2,528:4") << 1000 << 200 << 4096;
}

void TestRecordingDownload::liveStreamGivesTheRecordingSamples()
{
    QFETCH(QString, tracks);
    QFETCH(int, frequency);
    QFETCH(int, recordsPerTick);
    QFETCH(int, readSize);
    SimulatedSensor sensor;
    const quint64 serial = sensor.values().serial;
    Helper::setDeviceInfo(serial, QStringLiteral("sim"), QString::fromLatin1(sensor.values().firmware));
    SimRecording recording;
    QString error;
    QVERIFY2(recording.parseTracks(tracks, &error), qPrintable(error));
    recording.baseFrequency = quint16(frequency);
    recording.durationSeconds = 4;
    recording.measurementId = 0x11FE;

    // Everything the sensor streams: the header first, then the packets.
    QList<QByteArray> sent;
    connect(&sensor, &SimulatedSensor::send, this, [&sent](const QByteArray& bytes) { sent << bytes; });
    QVERIFY2(sensor.startLiveStream(recording, readSize > 0 ? 0 : 1, recordsPerTick, &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(!sensor.isStreaming(), 30000);
    QVERIFY(sent.size() > 1);
    if (readSize > 0) {
        const QByteArray packets = sent.mid(1).join();
        sent = sent.mid(0, 1);
        for (int pos = 0, size = readSize; pos < packets.size(); pos += size, size = readSize + (size * 7) % 9000)
            sent << packets.mid(pos, size);
        QVERIFY(sent.size() > 10);
    }

    // The header listener hears the stream first; once it found the tracks the packet parser takes
    // over, both fed with the raw reads as the link delivers them.
    LiveStreamParseHeader header(serial);
    ParseLiveStream live(serial, recording.measurementId);
    OwnedTrackList list(serial, recording.measurementId);
    addTracksFound(header, list);
    for (const QByteArray& bytes : qAsConst(sent)) {
        if (!header.isFinished() && header.tryToParseStream(bytes))
            live.DeviceTrackListChanged(serial, recording.measurementId, &list);
        else
            live.tryToParseStream(bytes);
    }

    const QString csv = m_env.home() + QStringLiteral("/live.csv");
    QVERIFY2(recording.writeCsv(csv, &error), qPrintable(error));
    QVERIFY2(matchesCsv(list, csv, recording.tracks.size(), &error), qPrintable(error));
    QCOMPARE(live.getPacketsFailed(), 0u);
    QVERIFY(live.getStreamBuffer().isEmpty());
    Helper::removeDeviceInfo(serial);
}

void TestRecordingDownload::programWritesCsvAndHoldsRecording()
{
    const QString program = QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-sensorsim");
    if (!QFileInfo::exists(program))
        QSKIP("varnel-sensorsim is not built");
    const QString csv = m_env.home() + QStringLiteral("/program.csv");
    QProcess process;
    process.start(program, { "--pty", "--record-tracks", "528:4,275:2/2/2:2", "--record-frequency", "10",
                             "--record-seconds", "3", "--record-id", "0x77", "--record-csv", csv });
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 20000);
    const QString path = QString::fromLocal8Bit(process.readLine()).trimmed();
    PtyClient client(path);
    QVERIFY(client.isOpen());
    UploadMAT mat(0);
    QVERIFY(client.exchange(mat));
    QVERIFY(mat.getTable().contains(0x77));

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.first(), QByteArray("sample,track,values"));
    // 30 pressure samples and 15 acceleration samples, then the empty end.
    QCOMPARE(lines.size(), 1 + 30 + 15 + 1);
    QCOMPARE(lines.at(2).split(',').size(), 5);

    process.terminate();
    QVERIFY(process.waitForFinished(20000));
}

QTEST_GUILESS_MAIN(TestRecordingDownload)
#include "tst_recordingdownload.moc"
