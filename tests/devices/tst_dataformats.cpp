/*
 * Feeds hand-built bytes to the parsers for sample records, live packets, recording headers, the
 * allocation table and the event log, and checks what they store, signal or refuse. The helpers at
 * the top build each structure with its CRCs, and a test damages or cuts the result to reach the
 * error paths. Samples go through a parser into Track objects, from which trackSamples reads them
 * back by sample number. init() sets up two tracks, a parser and a sensor entry with the newer
 * firmware, which selects the record layout; tests of the older layout replace that entry before
 * parsing.
 */
#include "bytebuilder.h"
#include "crc16.h"
#include "helper.h"
#include "messages/parsedatastream.h"
#include "messages/uploaddatapages.h"
#include "messages/uploadeventlog.h"
#include "messages/uploadheader.h"
#include "messages/uploadmat.h"
#include "ownedtracklist.h"
#include "simulatedsensor.h"
#include "testenv.h"
#include "texttables.h"
#include "track.h"
#include "tracklist.h"
#include "tracksamples.h"

#include <QtTest>
#include <memory>

namespace {

constexpr quint64 kSerial = 0x5EA50001ULL;
// The two versions are neighbouring numbers, so together they pin both sides of the point where
// the record layout changes.
const QString kOldFirmware = QStringLiteral("170704000000K1MB");
const QString kNewFirmware = QStringLiteral("170704000001K1MB");

// The CRC covers exactly the bytes passed in. Structures with several CRCs are therefore built
// from separately wrapped pieces.
QByteArray withCrc(const QByteArray& bytes)
{
    return ByteBuilder().raw(bytes).u16(Crc16::arc(bytes)).data();
}

// One sample record: flags and their CRC, sample number, samples and, in the newer layout, the
// record CRC (made wrong on request).
QByteArray record(quint16 flags, quint32 sampleNumber, const QByteArray& samples, bool crc, bool badCrc = false)
{
    // The flags carry their own CRC, so a parser can trust them for the record's length even when
    // the record CRC is wrong. With one 4-byte sample a record takes 2 + 2 + 4 + 4 = 12 bytes, or
    // 14 with the record CRC.
    QByteArray bytes = withCrc(ByteBuilder().u16(flags).data());
    const QByteArray body = ByteBuilder().u32(sampleNumber).raw(samples).data();
    bytes += crc ? withCrc(body) : body;
    // Flips one bit in the last byte, which belongs to the record CRC; the flags, their CRC and
    // the length stay as they were.
    if (crc && badCrc)
        bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x01);
    return bytes;
}

// Framing adds five bytes: two start bytes, the length and two trailer bytes. The length is a
// single byte, so a payload must not exceed 255 bytes.
QByteArray packet(const QByteArray& payload)
{
    return QByteArray("\xAA\x55", 2) + char(quint8(payload.size())) + payload + QByteArray("\xBB\x66", 2);
}

// Takes 20 bytes with its CRC; headerScan uses that size to find the device CRC behind it.
QByteArray staticHeader(quint16 devices, quint16 frequency, quint64 id)
{
    return withCrc(ByteBuilder().u16(0xDD88).u16(devices).u16(frequency).u64(id).u32(0).data());
}

// Ten bytes of device id and track count, then six bytes for each track. Each inner list must hold
// four numbers. No CRC is added, so callers can append a valid one or leave it out.
QByteArray dynamicHeader(quint64 device, const QList<QList<int>>& tracks)
{
    ByteBuilder b;
    b.u64(device).u16(quint16(tracks.size()));
    for (const QList<int>& t : tracks)
        b.u16(quint16(t.at(0))).u8(quint8(t.at(1))).u16(quint16(t.at(2))).u8(quint8(t.at(3)));
    return b.data();
}

// An entry is 20 bytes: 14 for id, start and their CRC, then 6 for stop and its CRC. The halves
// have separate CRCs because an entry can exist before its stop is known; until then the second
// half stays 0xFF.
QByteArray matEntry(quint64 id, quint32 start, quint32 stop, bool closed = true)
{
    const QByteArray head = withCrc(ByteBuilder().u64(id).u32(start).data());
    const QByteArray tail = closed ? withCrc(ByteBuilder().u32(stop).data()) : QByteArray(6, char(0xFF));
    return head + tail;
}

QByteArray eventEntry(quint32 time, quint16 id, quint16 argument, bool good = true)
{
    QByteArray bytes = withCrc(ByteBuilder().u32(time).u16(id).u16(argument).data());
    // Byte 9 is the last of the ten and belongs to the CRC, so the fields themselves stay readable
    // but the entry is invalid.
    if (!good)
        bytes[9] = char(bytes.at(9) ^ 0x10);
    return bytes;
}

// Fills up to the 2048 bytes of a flash page with 0xFF. The content must not be longer than that.
QByteArray page(const QByteArray& content)
{
    return content + QByteArray(2048 - content.size(), char(0xFF));
}

}

class TestDataFormats : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void recordLayouts_data();
    void recordLayouts();
    void firmwareDecidesLayoutOncePerPage();
    void badRecordCrcSkipsOnlyThatRecord();
    void oldLayoutCountsOutOfOrder();
    void recordIsBoundedByItsPacket();
    void trackListFillsTheMap();
    void undecodableTrackKeepsTheRecordLayout_data();
    void undecodableTrackKeepsTheRecordLayout();
    void livePackets_data();
    void livePackets();
    void headerScan();
    void headerCountsNeverOutrunTheBytes_data();
    void headerCountsNeverOutrunTheBytes();
    void allocationTable();
    void allocationTableReadsWholeEntriesOnly();
    void eventLog();
    void simulatedRecordingPagesParse();

private:
    Track* track(int index) const { return index == 0 ? m_pressure.get() : m_acceleration.get(); }
    std::unique_ptr<Track> m_pressure;
    std::unique_ptr<Track> m_acceleration;
    // Holds plain pointers to the two tracks above, so it must be destroyed before them. Both
    // cleanup() and the order of these members see to that.
    std::unique_ptr<ParseLiveStream> m_parser;
    // A storage root, so that the tracks' background saves at the end of a test write quietly:
    // a warning logged from the save queue's thread while the test checks its ignored messages
    // can crash the test's message handler.
    TestEnv m_env;
};

void TestDataFormats::init()
{
    // Bit 0: a scalar track of 4 bytes (scale 0.01); bit 1: a vector of three 2-byte components.
    m_pressure.reset(Track::createFromId(528));
    m_pressure->setTrackWidth(4);
    m_acceleration.reset(Track::createFromId(275));
    m_acceleration->setTrackWidth(6);
    // The second argument is the recording id; trackListFillsTheMap shows that a track list for
    // another id is not taken over.
    m_parser.reset(new ParseLiveStream(kSerial, 7));
    m_parser->setTrack(0, m_pressure.get());
    m_parser->setTrack(1, m_acceleration.get());
    Helper::setDeviceInfo(kSerial, QStringLiteral("S1"), kNewFirmware);
}

// The parser goes first because it still points at the tracks. The sensor entry is removed as
// well, so no firmware version carries over into the next test.
void TestDataFormats::cleanup()
{
    m_parser.reset();
    m_pressure.reset();
    m_acceleration.reset();
    Helper::removeDeviceInfo(kSerial);
}

void TestDataFormats::recordLayouts_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("crc");
    QTest::newRow("170704000000: no record CRC") << kOldFirmware << false;
    QTest::newRow("170704000001: record CRC") << kNewFirmware << true;
    // Without a sensor entry the parser falls back to the older layout.
    QTest::newRow("unknown sensor: no record CRC") << QString() << false;
}

void TestDataFormats::recordLayouts()
{
    QFETCH(QString, firmware);
    QFETCH(bool, crc);
    // init() has already registered the sensor, so the unknown case has to remove it again.
    if (firmware.isEmpty())
        Helper::removeDeviceInfo(kSerial);
    else
        Helper::setDeviceInfo(kSerial, QStringLiteral("S1"), firmware);
    // Flags 0x0003 announce both tracks, with the samples in bit order: four bytes of pressure,
    // then three 2-byte components. The raw -1234 comes back as -12.34. The last record has no
    // flag set and must leave no sample, so 12 is missing from the keys.
    const QByteArray samples = record(0x0003, 10, ByteBuilder().i32(-1234).i16(1).i16(-2).i16(3).data(), crc)
        + record(0x0001, 11, ByteBuilder().i32(500).data(), crc)
        + record(0x0000, 12, QByteArray(4, '\0'), crc);
    const QByteArray buffer = page(samples);
    QVERIFY(m_parser->parseSamples(buffer, 0, uint(buffer.size())));

    const auto pressure = trackSamples(m_pressure.get());
    QCOMPARE(pressure.keys(), QList<uint>({ 10, 11 }));
    QCOMPARE(pressure.value(10), QList<double>({ -1234 * 0.01 }));
    QCOMPARE(pressure.value(11), QList<double>({ 500 * 0.01 }));
    QCOMPARE(trackSamples(m_acceleration.get()).value(10), QList<double>({ 1, -2, 3 }));
}

void TestDataFormats::firmwareDecidesLayoutOncePerPage()
{
    // A page of the newer layout read as the older one stops at the first misread flags.
    const QByteArray samples = record(0x0001, 1, ByteBuilder().i32(1).data(), true)
        + record(0x0001, 2, ByteBuilder().i32(2).data(), true);
    // Each record is 14 bytes, but the older layout expects 12. After sample 1 the parser
    // therefore takes the record CRC for the next flags and gets no further.
    Helper::setDeviceInfo(kSerial, QStringLiteral("S1"), kOldFirmware);
    m_parser->parseSamples(samples, 0, uint(samples.size()));
    QCOMPARE(trackSamples(m_pressure.get()).keys(), QList<uint>({ 1 }));
    Helper::setDeviceInfo(kSerial, QStringLiteral("S1"), kNewFirmware);
    QVERIFY(m_parser->parseSamples(samples, 0, uint(samples.size())));
    // Sample 1 is parsed a second time here but still appears under one key.
    QCOMPARE(trackSamples(m_pressure.get()).keys(), QList<uint>({ 1, 2 }));
}

void TestDataFormats::badRecordCrcSkipsOnlyThatRecord()
{
    // The damaged record is the only one with acceleration samples, so that track must stay empty.
    // Its flags are intact, which lets the parser step over its 20 bytes to record 3.
    const QByteArray samples = record(0x0001, 1, ByteBuilder().i32(1).data(), true)
        + record(0x0003, 2, ByteBuilder().i32(2).i16(0).i16(0).i16(0).data(), true, true)
        + record(0x0001, 3, ByteBuilder().i32(3).data(), true);
    QVERIFY(m_parser->parseSamples(samples, 0, uint(samples.size())));
    QCOMPARE(trackSamples(m_pressure.get()).keys(), QList<uint>({ 1, 3 }));
    QVERIFY(trackSamples(m_acceleration.get()).isEmpty());
}

void TestDataFormats::oldLayoutCountsOutOfOrder()
{
    Helper::setDeviceInfo(kSerial, QStringLiteral("S1"), kOldFirmware);
    QByteArray samples;
    for (quint32 n : { 5, 3, 4 })
        samples += record(0x0001, n, ByteBuilder().i32(qint32(n)).data(), false);
    QVERIFY(m_parser->parseSamples(samples, 0, uint(samples.size())));
    // A sample counts as out of order when its number is below the one read just before: 3 after 5
    // counts, 4 after 3 does not. The last sample number likewise follows the reading order and is
    // 4, not the highest value 5.
    QCOMPARE(m_parser->getOutOfOrderCount(), 1u);
    QCOMPARE(m_parser->getLastSampleNumber(), 4u);
    QCOMPARE(trackSamples(m_pressure.get()).keys(), QList<uint>({ 3, 4, 5 }));
}

void TestDataFormats::recordIsBoundedByItsPacket()
{
    // The second record's samples would run into the trailer and the next packet: not stored.
    const QByteArray first = record(0x0001, 1, ByteBuilder().i32(1).data(), true);
    // The whole record would be 20 bytes. The first 12 hold the flags, the sample number and a
    // complete pressure value, yet that value must not be stored because the rest of the record is
    // missing.
    const QByteArray cut = record(0x0003, 2, ByteBuilder().i32(2).i16(7).i16(7).i16(7).data(), true).left(12);
    const QByteArray next = packet(record(0x0001, 3, ByteBuilder().i32(3).data(), true));
    // The result is false because of the cut record, but the packet behind it is still parsed and
    // delivers sample 3.
    QVERIFY(!m_parser->tryToParseStream(packet(first + cut) + next));
    QCOMPARE(trackSamples(m_pressure.get()).keys(), QList<uint>({ 1, 3 }));
    QVERIFY(trackSamples(m_acceleration.get()).isEmpty());

    // The same holds for a page: the length given is the end.
    const QByteArray samples = record(0x0001, 9, ByteBuilder().i32(9).data(), true);
    // The buffer holds two records, 28 bytes, but the length given is 13, one short of the first
    // record. Bytes past that length must not be used to complete it.
    QVERIFY(!m_parser->parseSamples(samples + samples, 0, uint(samples.size() - 1)));
}

void TestDataFormats::trackListFillsTheMap()
{
    OwnedTrackList list(kSerial, 7);
    list.AddTrack(Track::createFromId(528), false)->setTrackWidth(4);
    ParseDataStream parser(kSerial, 7);
    // The list is for recording 8 while the parser was made for 7, so it is ignored. Without
    // tracks the parser cannot size the record, and parsing fails until the matching list arrives.
    parser.DeviceTrackListChanged(kSerial, 8, &list);
    const QByteArray samples = record(0x0001, 4, ByteBuilder().i32(4).data(), true);
    QVERIFY(!parser.parseSamples(samples, 0, uint(samples.size())));
    parser.DeviceTrackListChanged(kSerial, 7, &list);
    QVERIFY(parser.parseSamples(samples, 0, uint(samples.size())));
    QCOMPARE(trackSamples(list.getTrack(528)).keys(), QList<uint>({ 4 }));
}

void TestDataFormats::undecodableTrackKeepsTheRecordLayout_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("crc");
    QTest::newRow("no record CRC") << kOldFirmware << false;
    QTest::newRow("record CRC") << kNewFirmware << true;
}

void TestDataFormats::undecodableTrackKeepsTheRecordLayout()
{
    QFETCH(QString, firmware);
    QFETCH(bool, crc);
    Helper::setDeviceInfo(kSerial, QStringLiteral("S1"), firmware);
    // The header's second track has 6-byte values, which no decoder reads.
    OwnedTrackList list(kSerial, 7);
    // Has to be registered before the track is added and the list handed over. QtTest also fails
    // the test if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Track 273 takes no samples: its sample width 6"));
    // The position in the list decides the flag bit, so 272, 273 and 274 become bits 0, 1 and 2.
    for (const QPair<ushort, uchar>& track : { qMakePair<ushort, uchar>(272, 2), qMakePair<ushort, uchar>(273, 6),
                                               qMakePair<ushort, uchar>(274, 2) })
        list.AddTrack(track.first, 1, track.second, 0);
    ParseDataStream parser(kSerial, 7);
    parser.DeviceTrackListChanged(kSerial, 7, &list);
    // Flags 0x0007 include the track that cannot be decoded: its six bytes must be skipped by
    // width, or the value 30 of the third track would be read from the wrong place. Flags 0x0005
    // leave that track out, so the third value follows the first directly.
    const QByteArray samples = record(0x0007, 5, ByteBuilder().i16(10).raw("\x01\x02\x03\x04\x05\x06").i16(30).data(), crc)
        + record(0x0005, 6, ByteBuilder().i16(11).i16(31).data(), crc);
    QVERIFY(parser.parseSamples(samples, 0, uint(samples.size())));
    const auto first = trackSamples(list.getTrack(272));
    const auto third = trackSamples(list.getTrack(274));
    QCOMPARE(first.keys(), QList<uint>({ 5, 6 }));
    QCOMPARE(third.keys(), QList<uint>({ 5, 6 }));
    // Both tracks scale alike: the values keep the ratios of the raw ones.
    QCOMPARE(third.value(5).value(0), 3 * first.value(5).value(0));
    // The raw values are 11 and 31, so multiplying crosswise gives equal products whatever the
    // common scale is.
    QCOMPARE(31 * first.value(6).value(0), 11 * third.value(6).value(0));
    QVERIFY(first.value(5).value(0) > 0);
    QVERIFY(trackSamples(list.getTrack(273)).isEmpty());
}

void TestDataFormats::livePackets_data()
{
    const QByteArray one = record(0x0001, 1, ByteBuilder().i32(10).data(), true);
    const QByteArray two = record(0x0001, 2, ByteBuilder().i32(20).data(), true);
    // 144 bytes of records: the length byte 0x90 is read unsigned.
    QByteArray long144;
    for (quint32 n = 100; n < 106; ++n)
        long144 += record(0x0001, n, ByteBuilder().i32(qint32(n)).data(), true);
    for (quint32 n = 106; n < 109; ++n)
        long144 += record(0x0003, n, ByteBuilder().i32(qint32(n)).i16(1).i16(2).i16(3).data(), true);
    // Six records of 14 bytes and three of 20 make 84 + 60 = 144. As a signed byte, 0x90 would be
    // negative.
    QCOMPARE(long144.size(), 144);

    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<uint>>("samples");
    QTest::addColumn<int>("leftInBuffer");
    // A packet with one such record is 14 + 5 = 19 bytes long.
    QTest::newRow("one packet") << QList<QByteArray> { packet(one) } << QList<uint> { 1 } << 0;
    // The first read ends six bytes into the payload, so the parser has to keep those nine bytes
    // until the second read completes the packet.
    QTest::newRow("split across two reads")
        << QList<QByteArray> { packet(one).left(9), packet(one).mid(9) + packet(two) } << QList<uint> { 1, 2 } << 0;
    // Nothing is wrong with these 18 bytes yet, so they all stay in the buffer for the next read.
    QTest::newRow("trailer still missing") << QList<QByteArray> { packet(one).chopped(1) } << QList<uint> {}
                                            << packet(one).size() - 1;
    // The noise contains start bytes on their own: 0xAA followed by 0x12, and a stray 0xAA right
    // before the real 0xAA 0x55. The explicit lengths are needed because the first string begins
    // with a zero byte.
    QTest::newRow("noise before and between")
        << QList<QByteArray> { QByteArray("\x00\xAA\x12", 3) + packet(one) + QByteArray("\x55\xAA", 2) + packet(two) }
        << QList<uint> { 1, 2 } << 0;
    // Bytes that can never become a packet are not kept.
    QTest::newRow("wrong trailer is not a packet")
        << QList<QByteArray> { packet(one).chopped(1) + "\x67" } << QList<uint> {} << 0;
    QByteArray many;
    QList<uint> manySamples;
    for (quint32 n = 0; n < 300; ++n) {
        many += packet(record(0x0001, n, ByteBuilder().i32(qint32(n)).data(), true));
        manySamples << n;
    }
    // 300 packets of 19 bytes are 5700 bytes, well past two pages.
    QVERIFY(many.size() > 2 * 2048);
    QTest::newRow("one read far longer than 2048 bytes") << QList<QByteArray> { many } << manySamples << 0;
    QTest::newRow("only the start of an unfinished packet stays")
        << QList<QByteArray> { QByteArray(3000, '\x11') + packet(one).left(5) } << QList<uint> {} << 5;
    // The false start announces 0xF0 = 240 payload bytes, which the two reads never supply. A
    // parser that simply waited for them would hold back both real packets.
    QTest::newRow("a false start does not hide a later packet")
        << QList<QByteArray> { QByteArray("\xAA\x55\xF0", 3) + packet(one), packet(two) } << QList<uint> { 1, 2 }
        << 0;
    QTest::newRow("length 0x90") << QList<QByteArray> { packet(long144) }
                                 << QList<uint> { 100, 101, 102, 103, 104, 105, 106, 107, 108 } << 0;
}

void TestDataFormats::livePackets()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<uint>, samples);
    QFETCH(int, leftInBuffer);
    QSignalSpy complete(m_parser.get(), &ParseLiveStream::PacketComplete);
    for (const QByteArray& read : reads)
        m_parser->tryToParseStream(read);
    // The signal belongs to the read, not to the packet: it comes once for a read with 300 packets
    // and once for a read that completes none.
    QCOMPARE(complete.count(), reads.size());
    QCOMPARE(trackSamples(m_pressure.get()).keys(), samples);
    QCOMPARE(m_parser->getStreamBuffer().size(), leftInBuffer);
}

void TestDataFormats::headerScan()
{
    const QByteArray dynamic = dynamicHeader(kSerial, { { 528, 4, 1, 0 }, { 275, 6, 2, 3 } });
    // The header begins at offset 100, so the scan has to search for it instead of expecting it at
    // the start of the page.
    QByteArray buffer = page(QByteArray(100, '\x11') + staticHeader(1, 200, 0xABCDEF) + withCrc(dynamic));
    UploadHeader header(kSerial, FlashAddress(0, 4, 0), 0xABCDEF);
    QSignalSpy frequency(&header, &ParseHeader::BaseFrequencyFound);
    QSignalSpy tracks(&header, &ParseHeader::DeviceTrackFound);
    QSignalSpy complete(&header, &ParseHeader::deviceTracksComplete);
    QVERIFY(header.scanForHeader(buffer));
    QCOMPARE(frequency.count(), 1);
    QCOMPARE(frequency.at(0), QVariantList({ kSerial, 0xABCDEFULL, 200 }));
    QCOMPARE(tracks.count(), 2);
    // The signal arguments keep the order of the four numbers given to dynamicHeader, after the
    // serial and the recording id.
    QCOMPARE(tracks.at(1), QVariantList({ kSerial, 0xABCDEFULL, 275, 6, 2, 3 }));
    QCOMPARE(complete.count(), 1);

    // Ten bytes are shorter than the static part alone.
    QVERIFY(!header.scanForHeader(buffer.left(10)));
    // A damaged device CRC refuses the header and forgets its tracks.
    buffer[100 + 20 + dynamic.size()] = char(buffer.at(100 + 20 + dynamic.size()) ^ 1);
    QVERIFY(!header.scanForHeader(buffer));
    QVERIFY(header.getHeaderTracks().isEmpty());
    QCOMPARE(frequency.count(), 1);
}

void TestDataFormats::headerCountsNeverOutrunTheBytes_data()
{
    QTest::addColumn<QByteArray>("buffer");
    // The counts are the largest a 16-bit field can hold. 65535 tracks of six bytes would need
    // 393210 bytes, far more than the page has.
    QTest::newRow("65535 devices in one page") << page(staticHeader(65535, 100, 1) + dynamicHeader(kSerial, {}));
    QTest::newRow("65535 tracks in one page") << page(staticHeader(1, 100, 1) + ByteBuilder().u64(1).u16(65535).data());
    QTest::newRow("header cut after its static part") << staticHeader(1, 100, 1);
    // Nine bytes, one fewer than the device id and track count take up.
    QTest::newRow("device header cut short") << staticHeader(1, 100, 1) + QByteArray(9, '\0');
}

void TestDataFormats::headerCountsNeverOutrunTheBytes()
{
    QFETCH(QByteArray, buffer);
    ParseHeader header(kSerial);
    QSignalSpy complete(&header, &ParseHeader::deviceTracksComplete);
    // An exact-size copy: a read past the bytes would show under the address sanitizer.
    QVERIFY(!header.scanForHeader(QByteArray(buffer.constData(), buffer.size())));
    QCOMPARE(complete.count(), 0);
}

void TestDataFormats::allocationTable()
{
    // The highest address used here; an entry that was started but never closed is taken to run up
    // to it.
    const FlashAddress last(1, 4095, 63);
    QByteArray content = matEntry(0x11, 0x00000400, 0x00000420) // complete
        + matEntry(0x22, 0x00000500, 0, false)                   // started, never closed
        + matEntry(0x33, 0x00000600, 0)                          // stop 0: ignored
        + matEntry(0, 0x00000700, 0x00000710)                    // id 0: ignored
        + matEntry(0x44, 0, 0x00000710);                         // start 0: ignored
    QByteArray badHead = matEntry(0x55, 0x00000800, 0x00000810);
    // Byte 13 is the last one of the CRC over id and start, so the entry for 0x55 is dropped
    // although its stop half is valid. The entry after it must still be read.
    badHead[13] = char(badHead.at(13) ^ 1);
    content += badHead + matEntry(0x11, 0x00000900, 0x00000910); // a later entry replaces an id

    UploadMAT mat(kSerial);
    QVERIFY(mat.parseMatPage(page(content), 0, 2048));
    UploadMAT::Table expected;
    expected.insert(0x11, qMakePair(0x00000900u, 0x00000910u));
    expected.insert(0x22, qMakePair(0x00000500u, last.toUInt()));
    QCOMPARE(mat.getTable(), expected);

    // The walk goes on while a page held an entry and ends at the first empty one.
    SimulatedSensor sensor;
    // The page at (0, 1, 2) is left unwritten. The walk must stop there, so 0x77 on the page
    // behind it never reaches the table.
    sensor.flash().writePage(SimFlash::pageNumber(0, 1, 0), page(content));
    sensor.flash().writePage(SimFlash::pageNumber(0, 1, 1), page(matEntry(0x66, 0x00000a00, 0x00000a10)));
    sensor.flash().writePage(SimFlash::pageNumber(0, 1, 3), page(matEntry(0x77, 0x00000b00, 0x00000b10)));
    // Uses the simulated sensor's own serial, so that requests and answers belong to the same
    // device.
    UploadMAT walk(sensor.values().serial);
    QSignalSpy tables(&walk, &UploadMAT::deviceMATcomplete);
    // Closes the loop: receive() takes a request, the sensor answers through send, and the answer
    // moves the walk on to its next request.
    connect(&sensor, &SimulatedSensor::send, &walk, [&walk](const QByteArray& bytes) { walk.parseBuffer(bytes); });
    // Three requests are enough here; the bound keeps a walk that never finishes from hanging the
    // test.
    for (int i = 0; i < 10 && !walk.isFinished(); ++i)
        sensor.receive(walk.composeMessage());
    QCOMPARE(tables.count(), 1);
    QCOMPARE(walk.getCurrentAddress(), FlashAddress(0, 1, 2));
    QCOMPARE(walk.getTable().keys(), QList<quint64>({ 0x11, 0x22, 0x66 }));
}

void TestDataFormats::allocationTableReadsWholeEntriesOnly()
{
    // 102 entries fill a page; the 8 bytes after them are no entry even when they look like one.
    QByteArray content;
    for (int i = 0; i < 102; ++i)
        content += matEntry(quint64(i + 1), 0x00000400 + quint32(i), 0x00000401 + quint32(i));
    // 102 entries take 2040 bytes. The eight bytes left over hold the id 0x999 without start or
    // CRC.
    content += matEntry(0x999, 0x00000500, 0x00000510).left(8);
    QCOMPARE(content.size(), 2048);
    UploadMAT mat(kSerial);
    QVERIFY(mat.parseMatPage(content, 0, 2048));
    QCOMPARE(mat.getTable().size(), 102);
    // An end beyond the bytes received ends at the bytes.
    UploadMAT cut(kSerial);
    // The 30 bytes hold one entry and half of the next, while the end passed is still 2048.
    QVERIFY(cut.parseMatPage(QByteArray(content.constData(), 30), 0, 2048));
    QCOMPARE(cut.getTable().keys(), QList<quint64>({ 1 }));
}

void TestDataFormats::eventLog()
{
    UploadEventLog log(kSerial);
    QSignalSpy done(&log, &Message::messageDone);
    const QByteArray bad = page(eventEntry(5, 1, 0, false) + eventEntry(6, 48, 0, false));
    // Both entries have a wrong CRC. A page without a valid entry marks the end of the log, so
    // finish() leaves the upload finished.
    QVERIFY(log.parseEventLogPage(bad, 0, 2048));
    log.finish();
    QVERIFY(log.isFinished());

    UploadEventLog next(kSerial);
    const QByteArray good = page(eventEntry(5, 1, 0, false) + eventEntry(7, 8, 2) + eventEntry(9, 64, 1));
    // 25 bytes are two entries and half of a third. The first is damaged, but the valid second one
    // is enough for the upload to go on to the next page.
    QVERIFY(next.parseEventLogPage(good.left(25), 0, 25));
    next.finish();
    QVERIFY(!next.isFinished());
    QCOMPARE(next.getCurrentAddress(), FlashAddress(0, 2, 1));

    QCOMPARE(TextTables::eventIdToString(48), QStringLiteral("Unknown Event"));
    QCOMPARE(TextTables::eventIdToString(256), QStringLiteral("SPI Event"));
}

void TestDataFormats::simulatedRecordingPagesParse()
{
    SimRecording recording;
    QString error;
    // The tracks must come in the order init() gave the parser: 528 first, then 275 with three
    // 2-byte components, recorded with every third sample.
    QVERIFY2(recording.parseTracks(QStringLiteral("528:4,275:2/2/2:3"), &error), qPrintable(error));
    recording.durationSeconds = 2;
    recording.deviceSerial = kSerial;
    const QVector<QByteArray> pages = recording.dataPages();
    QVERIFY(pages.size() > 1);
    // The pages are parsed one at a time by the same parser, so the counts below also show that no
    // sample is lost at a page boundary.
    for (const QByteArray& p : pages)
        QVERIFY(m_parser->parseSamples(p, 0, uint(p.size())));
    const auto pressure = trackSamples(m_pressure.get());
    QCOMPARE(uint(pressure.size()), recording.sampleCount());
    QCOMPARE(pressure.value(17), QList<double>({ double(recording.componentValue(0, 0, 17)) * 0.01 }));
    // Rounds up, because the track has a value at samples 0, 3, 6 and so on: 10 samples would give
    // (10 + 2) / 3 = 4 values.
    QCOMPARE(uint(trackSamples(m_acceleration.get()).size()), (recording.sampleCount() + 2) / 3);
}

QTEST_GUILESS_MAIN(TestDataFormats)
#include "tst_dataformats.moc"
