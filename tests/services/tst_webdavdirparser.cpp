// Folder listings: the multistatus reader and its order on fixtures (lighttpd's own answers among
// them), and whole listings against lighttpd with mod_webdav and a canned loopback server.
#include "cannedhttpserver.h"
#include "gzipbomb.h"
#include "webdavclient.h"
#include "webdavdirparser.h"
#include "webdavtestserver.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Upper bound for a wait. The waits return as soon as their signal or condition arrives, so only a
// failing run spends the full 30 seconds.
constexpr int kWaitMs = 30000;
// The folder as the server names it, root path included and with its closing slash. startListing()
// is given the same folder without the root, as "/s/".
const QString kListed = QStringLiteral("/remote.php/webdav/s/");
// 18 characters, counted without a closing slash, so that an entry's path keeps its leading one:
// "/remote.php/webdav/s/sub/" cut at 18 is "/s/sub/".
const int kRootLength = QStringLiteral("/remote.php/webdav").size();

// Gives an empty array when the file can't be opened. The reader turns that into an empty list, so
// a missing fixture shows up as a failed comparison in the test that uses it.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(VARNEL_SOURCE_DIR "/tests/services/data/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One response with a single propstat. The arguments are pasted in unescaped, so href and props
// must already be valid XML, and the d prefix resolves only once multistatus() has wrapped the
// result.
QByteArray response(const QByteArray& href, const QByteArray& props, const QByteArray& status = "HTTP/1.1 200 OK")
{
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props + "</d:prop><d:status>" + status
           + "</d:status></d:propstat></d:response>";
}

// Declares the d prefix for everything inside. With an empty argument it gives a well-formed
// listing that has no responses.
QByteArray multistatus(const QByteArray& responses)
{
    return "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">" + responses + "</d:multistatus>";
}

// A file in the listed folder: the empty resourcetype is what sets it apart from folder(). The
// size is text, pasted as it stands.
QByteArray file(const QByteArray& name, const QByteArray& size = "1")
{
    return response("/remote.php/webdav/s/" + name, "<d:getcontentlength>" + size + "</d:getcontentlength><d:resourcetype/>");
}

// Takes the whole href, unlike file(), so that a test can choose the closing slash, a full URL or
// a place outside the root.
QByteArray folder(const QByteArray& href)
{
    return response(href, "<d:resourcetype><d:collection/></d:resourcetype>");
}

// Keeps the order of the entries, so a comparison with the result checks the sorting as well as
// the content.
QStringList names(const QList<WebdavEntry>& entries)
{
    QStringList list;
    for (const WebdavEntry& entry : entries)
        list << entry.name();
    return list;
}

// Plain HTTP to the loopback address. The canned server's clients get the same root path as
// lighttpd's, which is why its answers use hrefs under /remote.php/webdav.
void configure(WebdavClient* client, quint16 port, const QString& user, const QString& password)
{
    client->configureConnection(WebdavClient::HTTP, QStringLiteral("127.0.0.1"), WebdavTestServer::rootPath(), user,
                                password, port, QString(), QString());
}

}

// Qt Test runs these slots in the order they are declared and calls each test once per row of the
// _data slot that bears its name. The tests build their own client, parser and server, so a
// listing left over from one can't reach the next.
class TestWebdavDirParser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void lighttpdAnswers();
    void listedFolderIsLeftOut_data();
    void listedFolderIsLeftOut();
    void propstatsAndBrokenResponses();
    void order();
    void naturalOrder_data();
    void naturalOrder();
    void sortOrdersAsTheEntriesCompare();
    void extensions();
    void dates_data();
    void dates();
    void rfc1123DatesReadAsTheirFormat();
    void listingAgainstLighttpd();
    void refusedListings();
    void httpErrorEndsWithFinished();
    void unfinishedListingsFail_data();
    void unfinishedListingsFail();
    void wrongPasswordEndsWithFinished();
    void listingAfterAbort();
    void oversizedAnswerIsRefused();
};

void TestWebdavDirParser::initTestCase()
{
    // Turns off debug output for the categories below "vn." and leaves their warnings on.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
}

void TestWebdavDirParser::lighttpdAnswers()
{
    const QList<WebdavEntry> entries = WebdavDirParser::parseMultistatus(
            fixture(QStringLiteral("webdav-lighttpd-depth1.xml")), QStringLiteral("/remote.php/webdav/a/"), kRootLength);
    // The folder leads although "a" sorts before "K": directories go ahead of files whatever their
    // names.
    QCOMPARE(names(entries), QStringList({ "Kits", "a b%c.json" }));
    QVERIFY(entries[0].isDirectory());
    QCOMPARE(entries[0].path(), QStringLiteral("/a/Kits/"));
    // Only files have an extension. It is given in upper case and without the dot, as the next
    // entry shows.
    QCOMPARE(entries[0].extension(), QString());
    QCOMPARE(entries[1].path(), QStringLiteral("/a/a b%c.json"));
    QCOMPARE(entries[1].extension(), QStringLiteral("JSON"));
    QCOMPARE(entries[1].size(), quint64(3));
    // The text form stops at the minute.
    QCOMPARE(entries[1].lastModifiedText(), QStringLiteral("2026-12-13 12:05"));

    // A locked file's lockdiscovery holds hrefs of its own ("urn:uuid:..."); none becomes an entry.
    const QList<WebdavEntry> locked = WebdavDirParser::parseMultistatus(
            fixture(QStringLiteral("webdav-lighttpd-allprop-locked.xml")), QStringLiteral("/remote.php/webdav/a/"),
            kRootLength);
    // The loop below would pass on an empty list without checking a thing.
    QVERIFY(!locked.isEmpty());
    for (const WebdavEntry& entry : locked)
        QVERIFY2(entry.path().startsWith(QLatin1String("/a/")) && !entry.name().contains(QLatin1String("urn")),
                 qPrintable(entry.path()));
}

void TestWebdavDirParser::listedFolderIsLeftOut_data()
{
    // The href under which the server reports the listed folder itself. Whatever its spelling, the
    // folder must not turn up as an entry of its own listing.
    QTest::addColumn<QByteArray>("self");
    QTest::newRow("relative with slash") << QByteArray("/remote.php/webdav/s/");
    // The folder asked for ends in a slash, so comparing the two texts as they stand would miss
    // this one.
    QTest::newRow("relative without slash") << QByteArray("/remote.php/webdav/s");
    // WebDAV allows a full URL as href. Scheme, host and port have to go before the path is
    // compared with the listed folder or cut at the root length.
    QTest::newRow("absolute URL") << QByteArray("http://127.0.0.1:8080/remote.php/webdav/s/");
    QTest::newRow("absolute URL without slash") << QByteArray("http://127.0.0.1:8080/remote.php/webdav/s");
}

void TestWebdavDirParser::listedFolderIsLeftOut()
{
    QFETCH(QByteArray, self);
    // The folder itself comes first, then a subfolder without its slash and a file. Dropping too
    // much would lose "sub", whose href begins with that of the listed folder.
    const QByteArray body = multistatus(folder(self) + folder("/remote.php/webdav/s/sub") + file("f.zip"));
    const QList<WebdavEntry> entries = WebdavDirParser::parseMultistatus(body, kListed, kRootLength);
    QCOMPARE(names(entries), QStringList({ "sub", "f.zip" }));
    // A directory named without its slash gets one.
    QCOMPARE(entries[0].path(), QStringLiteral("/s/sub/"));
}

void TestWebdavDirParser::propstatsAndBrokenResponses()
{
    // A 200 propstat with the length and a 404 one with the resource type: a file of size 42.
    const QByteArray split = "<d:response><d:href>/remote.php/webdav/s/split.bin</d:href>"
                             "<d:propstat><d:prop><d:getcontentlength>42</d:getcontentlength></d:prop>"
                             "<d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
                             "<d:propstat><d:prop><d:resourcetype/></d:prop>"
                             "<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response>";
    // Without an href there is no name to list, so the response is dropped.
    const QByteArray noHref = "<d:response><d:propstat><d:prop/><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    // A propstat without a status can't be taken for a successful one, and the response has no
    // other.
    const QByteArray noStatus = "<d:response><d:href>/remote.php/webdav/s/nostatus</d:href>"
                                "<d:propstat><d:prop/></d:propstat></d:response>";
    // The reverse case: the status is fine but no prop element comes with it. This response is
    // dropped too.
    const QByteArray noProp = "<d:response><d:href>/remote.php/webdav/s/noprop</d:href>"
                              "<d:propstat><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    // The status line has no reason phrase, so it holds one blank instead of two. It still counts
    // as 200 and the entry stays, while its length "x" is no number.
    const QByteArray oneBlank = response("/remote.php/webdav/s/oneblank", "<d:getcontentlength>x</d:getcontentlength>",
                                         "HTTP/1.1 200");
    // The right local name in another namespace. The entry is listed, but the 99 must not become
    // its size.
    const QByteArray foreign = response("/remote.php/webdav/s/foreign",
                                        "<o:getcontentlength xmlns:o=\"urn:other\">99</o:getcontentlength>");
    // An href that is not below the root path names nothing there.
    const QByteArray outside = folder("/a/");
    // The order of the responses differs from the expected order, since the reader sorts what it
    // returns.
    const QList<WebdavEntry> entries = WebdavDirParser::parseMultistatus(
            multistatus(split + noHref + noStatus + noProp + oneBlank + foreign + outside), kListed, kRootLength);
    // Three of the seven responses remain. Those without href, status or prop are gone, and so is
    // the one outside the root, whose path "/a/" is shorter than the root length of 18.
    QCOMPARE(names(entries), QStringList({ "foreign", "oneblank", "split.bin" }));
    QCOMPARE(entries[0].size(), quint64(0)); // only DAV: properties count
    QCOMPARE(entries[1].size(), quint64(0)); // unreadable length
    // Neither told a size: unknown, which a download must not take for 0.
    QVERIFY(!entries[0].sizeKnown());
    QVERIFY(!entries[1].sizeKnown());
    // The resource type stood in the 404 propstat and doesn't count. An entry without a type is a
    // file.
    QVERIFY(!entries[2].isDirectory());
    QCOMPARE(entries[2].size(), quint64(42));
    QVERIFY(entries[2].sizeKnown());

    // Not XML, or XML that is not a multistatus: nothing, and no crash.
    QVERIFY(WebdavDirParser::parseMultistatus("not xml <<<", kListed, kRootLength).isEmpty());
    // A response deeper inside another document must not be picked up: the root element has to be
    // the multistatus.
    QVERIFY(WebdavDirParser::parseMultistatus("<html><body>" + file("x") + "</body></html>", kListed, kRootLength).isEmpty());
    QVERIFY(WebdavDirParser::parseMultistatus(QByteArray(), kListed, kRootLength).isEmpty());
    // Which of them was a listing at all: an empty multistatus is one, an empty body is not.
    for (const QByteArray& body : { QByteArray("not xml <<<"), QByteArray("<html><body></body></html>"), QByteArray() }) {
        // Starts as true, so the call has to clear it. The check after the loop starts from false
        // for the same reason: a flag that is never written fails one of the two.
        bool parsed = true;
        WebdavDirParser::parseMultistatus(body, kListed, kRootLength, &parsed);
        QVERIFY2(!parsed, body.constData());
    }
    // The returned list is empty here as well. Only the flag tells an empty folder from an answer
    // that was no listing.
    bool parsed = false;
    QVERIFY(WebdavDirParser::parseMultistatus(multistatus(QByteArray()), kListed, kRootLength, &parsed).isEmpty());
    QVERIFY(parsed);
}

void TestWebdavDirParser::order()
{
    // Given out of order on purpose. The result needs three rules: the folder first, 9 before 10
    // by value, and "alpha" before "Beta" though a capital B has the lower character code.
    const QByteArray body = multistatus(file("10.txt") + file("alpha.txt") + folder("/remote.php/webdav/s/zeta/")
                                        + file("Beta.txt") + file("9.txt"));
    QCOMPARE(names(WebdavDirParser::parseMultistatus(body, kListed, kRootLength)),
             QStringList({ "zeta", "9.txt", "10.txt", "alpha.txt", "Beta.txt" }));
}

void TestWebdavDirParser::naturalOrder_data()
{
    // In every row the first name has to sort before the second one.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // Character by character "file10" would come first, since "1" is below "2". Read as numbers, 2
    // is below 10.
    QTest::newRow("numbers by value") << "file2" << "file10";
    // Both numbers are 7, so the natural comparison finds no difference. The plain one decides,
    // and "0" is below "7".
    QTest::newRow("leading zeros, then plain order") << "img007" << "img7";
    // With the blank skipped both read "a1". The plain comparison then puts the blank ahead of
    // "1".
    QTest::newRow("blanks skipped, then plain order") << "a 1" << "a1";
    QTest::newRow("letters") << "abc" << "abd";
    QTest::newRow("prefix") << "ab" << "abc";
    // A digit run against a letter: "1" goes before "a", although read as hexadecimal both begin a
    // number.
    QTest::newRow("hexadecimal ids") << "1f.json" << "a0.json";
}

void TestWebdavDirParser::naturalOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    // Checked both ways round and against itself. A sort needs an order that reverses its sign
    // when the names are swapped and gives 0 for equal ones.
    QVERIFY(naturalOrderCompare(first, second, Qt::CaseInsensitive) < 0);
    QVERIFY(naturalOrderCompare(second, first, Qt::CaseInsensitive) > 0);
    QCOMPARE(naturalOrderCompare(first, first, Qt::CaseInsensitive), 0);
}

// WebdavEntry::sort() must give the same order as std::sort with the entries' own comparison. If
// the two drifted apart, the order of a listing would depend on which of them had sorted it.
void TestWebdavDirParser::sortOrdersAsTheEntriesCompare()
{
    // Names that are nearly equal: by case, by blanks or a tab, by leading zeros, by punctuation,
    // and the empty name. No two are identical, which matters because std::sort doesn't keep the
    // order of entries that compare equal.
    const QStringList names { "b10", "B9", "a 1", "a1", "A1", "img007", "img7", "_x", "~y", "Zeta", "ä", "é.txt",
                              "10.txt", "9.txt", ".hidden", "x-1", "x_1", "x.1", "", "0", "00", "a\tb", "ab" };
    QList<WebdavEntry> entries;
    // Every fifth entry is a directory, so folders and files are mixed. The size is the index and
    // serves as a mark of identity.
    for (int i = 0; i < names.size(); ++i)
        entries << WebdavEntry(i % 5 == 0, "/" + names.at(i), names.at(i), QString(), QDateTime(), quint64(i));
    // Copied before either sort runs, so both begin with the same sequence.
    QList<WebdavEntry> expected = entries;
    std::sort(expected.begin(), expected.end());
    WebdavEntry::sort(entries);
    QStringList got;
    QStringList want;
    for (int i = 0; i < entries.size(); ++i) {
        // Name and index together, so that a failure shows which entry went where.
        got << entries.at(i).name() + QLatin1Char('/') + QString::number(entries.at(i).size());
        want << expected.at(i).name() + QLatin1Char('/') + QString::number(expected.at(i).size());
    }
    QCOMPARE(got, want);
}

void TestWebdavDirParser::extensions()
{
    // Only the last suffix counts, giving "GZ" for "archive.tar.gz". A name that is nothing but a
    // suffix has an extension as well, and a dot in a folder's name gives none.
    const QByteArray body = multistatus(file("archive.tar.gz") + file(".json") + file("README")
                                        + folder("/remote.php/webdav/s/dir.d/"));
    const QList<WebdavEntry> entries = WebdavDirParser::parseMultistatus(body, kListed, kRootLength);
    QCOMPARE(names(entries), QStringList({ "dir.d", ".json", "archive.tar.gz", "README" }));
    QCOMPARE(entries[0].extension(), QString());
    QCOMPARE(entries[1].extension(), QStringLiteral("JSON"));
    QCOMPARE(entries[2].extension(), QStringLiteral("GZ"));
    QCOMPARE(entries[3].extension(), QString());
}

void TestWebdavDirParser::dates_data()
{
    // The text of the date property, the type its attribute declares, and what an entry shows for
    // it. An empty attribute stands for a property without one.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("expected"); // lastModifiedText
    QTest::newRow("rfc1123 without attribute") << "Sun, 06 Nov 1994 08:49:37 GMT" << "" << "1994-11-06 08:49";
    QTest::newRow("rfc1123 attribute") << "Sun, 06 Nov 1994 08:49:37 GMT" << "dateTime.rfc1123" << "1994-11-06 08:49";
    QTest::newRow("iso attribute") << "2021-03-04T05:06:07Z" << "dateTime.tz" << "2021-03-04 05:06";
    // Without a hint the reader has to find the ISO form by itself. The missing "Z" must not stop
    // it.
    QTest::newRow("iso without attribute") << "2021-03-04T05:06:07" << "" << "2021-03-04 05:06";
    QTest::newRow("empty") << "" << "" << "";
    // The hint promises a date but the text holds none. The result is an invalid date, not a
    // guess.
    QTest::newRow("garbage") << "yesterday, around noon" << "dateTime.tz" << "";
}

void TestWebdavDirParser::dates()
{
    QFETCH(QString, text);
    QFETCH(QString, attribute);
    QFETCH(QString, expected);
    const QDateTime date = WebdavDirParser::parseDate(text, attribute);
    // Only the date matters here. The entry is there for its text form, in which 08:49:37 becomes
    // 08:49.
    const WebdavEntry entry(false, QStringLiteral("/f"), QStringLiteral("f"), QString(), date, 0);
    if (expected.isEmpty())
        QVERIFY(!date.isValid());
    QCOMPARE(entry.lastModifiedText(), expected);
}

// Compares parseDate() with a plain chain of QLocale formats, so that the two agree on odd and
// invalid texts as well as on good ones. The time zone is changed for the length of the test.
void TestWebdavDirParser::rfc1123DatesReadAsTheirFormat()
{
    // In a zone with summer time, so that days on which the clock skips or repeats an hour occur.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Day and month names in these dates are English, whatever the locale of the machine.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString format = QStringLiteral("ddd, dd MMM yyyy hh:mm:ss");
    QDateTime at(QDate(1969, 12, 25), QTime(0, 0), Qt::UTC);
    // In Berlin 02:30 doesn't exist on 29 March 2026 and occurs twice on 25 October 2026. The
    // others have a wrong weekday (6 November 1994 was a Sunday), a 31st of November, a month in
    // small letters, the hour 24, and the year 0 without a zone.
    QStringList texts { "Sun, 29 Mar 2026 02:30:00 GMT", "Sun, 25 Oct 2026 02:30:00 GMT",
                        "Mon, 06 Nov 1994 08:49:37 GMT", "Sun, 31 Nov 1994 08:49:37 GMT",
                        "Sun, 06 nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT", "Sat, 01 Jan 0000 00:00:00" };
    for (int i = 0; i < 4000; ++i) {
        texts << english.toString(at, format) + QStringLiteral(" GMT");
        // A step of 37 hours, 7 minutes and 7 seconds, one second longer each time. Weekday, hour,
        // minute and second all keep changing, and 4000 steps lead from the end of 1969 into early
        // 1987.
        at = at.addSecs(37 * 3600 + 61 * 7 + i);
    }
    // The formats a date is tried in, in order, for texts of this kind.
    const auto readByFormats = [&english](const QString& text, const QString& attribute) {
        // Invalid at first, so a text without the rfc1123 hint goes straight to the second format.
        // Each later format runs only if those before it failed.
        QDateTime result;
        if (attribute == QLatin1String("dateTime.rfc1123"))
            result = english.toDateTime(text, QLocale::LongFormat);
        // 25 characters are "Sun, 06 Nov 1994 08:49:37", which leaves out " GMT".
        if (!result.isValid())
            result = english.toDateTime(text.left(25), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
        if (!result.isValid())
            result = english.toDateTime(text.left(19), QStringLiteral("yyyy-MM-ddThh:mm:ss"));
        // Starts behind "Sun, ", so the weekday plays no part in this attempt.
        if (!result.isValid())
            result = english.toDateTime(text.mid(5, 20), QStringLiteral("d MMM yyyy hh:mm:ss"));
        // The last attempt reads date and time apart: 11 characters from position 5 are "06 Nov
        // 1994", 8 from position 17 are "08:49:37".
        if (!result.isValid())
            result = QDateTime(english.toDate(text.mid(5, 11), QStringLiteral("d MMM yyyy")),
                               english.toTime(text.mid(17, 8), QStringLiteral("hh:mm:ss")));
        return result;
    };
    for (const QString& text : qAsConst(texts)) {
        // Each text runs with and without the hint, since the hint puts one more format at the
        // head of the chain.
        for (const QString& attribute : { QString(), QStringLiteral("dateTime.rfc1123") }) {
            const QDateTime expected = readByFormats(text, attribute);
            const QDateTime read = WebdavDirParser::parseDate(text, attribute);
            // Equal moments can still differ in their time specification, so that and the validity
            // are compared on their own.
            QVERIFY2(read == expected && read.timeSpec() == expected.timeSpec() && read.isValid() == expected.isValid(),
                     qPrintable(text + " read as " + read.toString(Qt::ISODate) + ", expected "
                                + expected.toString(Qt::ISODate)));
        }
    }
    // A null array means TZ was not set at all, which differs from set but empty. Only the first
    // case may remove the variable.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
}

void TestWebdavDirParser::listingAgainstLighttpd()
{
    WebdavTestServer server;
    QVERIFY(server.isRunning());
    // A blank and a percent sign have to survive the escaping in the href and come back as the
    // plain name.
    QVERIFY(server.put(QStringLiteral("s/a b%c.json"), "{}"));
    // Stored one level deeper: "Data" has to be listed, "x.zip" inside it must not be.
    QVERIFY(server.put(QStringLiteral("s/Data/x.zip"), "zip"));
    WebdavClient client;
    configure(&client, server.port(), server.user(), server.password());
    WebdavDirParser parser;
    // Both spies are in place before the start, so no signal can be missed.
    QSignalSpy finished(&parser, &WebdavDirParser::finished);
    QSignalSpy errors(&parser, &WebdavDirParser::errorChanged);
    QVERIFY(parser.startListing(&client, QStringLiteral("/s/")));
    // startListing() only sends the request. The entries are there once finished() has been
    // emitted.
    QVERIFY(parser.isBusy());
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(errors.size(), 0);
    QVERIFY(!parser.isBusy());
    const QList<WebdavEntry> entries = parser.entries();
    QCOMPARE(names(entries), QStringList({ "Data", "a b%c.json" }));
    QCOMPARE(entries[0].path(), QStringLiteral("/s/Data/"));
    QCOMPARE(entries[1].size(), quint64(2));
    QVERIFY(entries[1].lastModified().isValid());
    // Listing replies go with their disposal.
    QTRY_COMPARE_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().size(), 0, kWaitMs);
}

void TestWebdavDirParser::refusedListings()
{
    CannedHttpServer server(CannedHttpServer::response("207 Multi-Status", "application/xml", multistatus(file("f"))));
    WebdavClient client;
    configure(&client, server.serverPort(), "u", "p");
    WebdavDirParser parser;
    QSignalSpy finished(&parser, &WebdavDirParser::finished);
    // Refused one after another: a folder without its closing slash, an empty path and no client.
    // None of them may leave the parser busy, or the valid start that follows would fail.
    QVERIFY(!parser.startListing(&client, QStringLiteral("/s")));
    QVERIFY(!parser.startListing(&client, QString()));
    QVERIFY(!parser.startListing(nullptr, QStringLiteral("/s/")));
    QVERIFY(parser.startListing(&client, QStringLiteral("/s/")));
    // One parser runs one listing at a time. The second start is turned down and leaves the
    // running one alone.
    QVERIFY(!parser.startListing(&client, QStringLiteral("/t/")));
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(names(parser.entries()), QStringList({ "f" }));
    // The server saw a single request, so the refused calls sent nothing.
    QCOMPARE(server.requests().size(), 1);
}

void TestWebdavDirParser::httpErrorEndsWithFinished()
{
    WebdavTestServer server;
    QVERIFY(server.isRunning());
    WebdavClient client;
    configure(&client, server.port(), server.user(), server.password());
    WebdavDirParser parser;
    // Both signals write into one list, because their order matters: the error has to come before
    // finished().
    QStringList events;
    // No blank is put after "error" here. The message brings its own, as the check for "error
    // server replied:" expects.
    connect(&parser, &WebdavDirParser::errorChanged, this, [&events](const QString& text) { events << "error" + text; });
    connect(&parser, &WebdavDirParser::finished, this, [&events] { events << QStringLiteral("finished"); });
    QVERIFY(parser.startListing(&client, QStringLiteral("/missing/")));
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("finished")), kWaitMs);
    // Exactly one error and one finished().
    QCOMPARE(events.size(), 2);
    QVERIFY2(events[0].startsWith(QLatin1String("error server replied:")), qPrintable(events[0]));
    QVERIFY(parser.entries().isEmpty());
}

void TestWebdavDirParser::unfinishedListingsFail_data()
{
    // The bytes the server sends as they are, and whether it then keeps the connection open. With
    // holdOpen the listing can end only through the client's transfer timeout.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("holdOpen");
    const QByteArray listing = multistatus(file("f"));
    QTest::newRow("answer held back") << QByteArray() << true;
    // The header announces the full length but half of the body follows, so the reply waits for
    // bytes that never come.
    QTest::newRow("body stalls part-way")
            << "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: "
                       + QByteArray::number(listing.size()) + "\r\n\r\n" + listing.left(listing.size() / 2)
            << true;
    // A success to HTTP, yet not the 207 that a listing has to carry.
    QTest::newRow("login portal page")
            << CannedHttpServer::response("200 OK", "text/html", "<html><body>Sign in</body></html>") << false;
    QTest::newRow("listing with a plain 200")
            << CannedHttpServer::response("200 OK", "application/xml", listing) << false;
    // Cutting 8 characters leaves "</d:mult" at the end. The response for "f" is complete, and
    // still the listing must not count.
    QTest::newRow("multistatus cut short")
            << CannedHttpServer::response("207 Multi-Status", "application/xml", listing.left(listing.size() - 8)) << false;
    QTest::newRow("no xml type") << CannedHttpServer::response("207 Multi-Status", "text/plain", listing) << false;
    // Inflated on the way, no bound would have counted its bytes.
    const QByteArray packed = gzipOf(listing);
    // The length is that of the packed bytes, as HTTP requires for an encoded body.
    QTest::newRow("gzip-encoded listing")
            << "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Encoding: gzip\r\n"
               "Content-Length: " + QByteArray::number(packed.size()) + "\r\nConnection: close\r\n\r\n" + packed
            << false;
}

void TestWebdavDirParser::unfinishedListingsFail()
{
    // None of these is a listing of the folder: each ends with a reason, never as an empty folder.
    QFETCH(QByteArray, answer);
    QFETCH(bool, holdOpen);
    CannedHttpServer server(answer, holdOpen);
    WebdavClient client;
    // One second, far below kWaitMs, so that the rows with holdOpen end by the timeout and not by
    // the test's own limit.
    client.setTransferTimeout(1000);
    configure(&client, server.serverPort(), "u", "p");
    WebdavDirParser parser;
    QStringList events;
    connect(&parser, &WebdavDirParser::errorChanged, this, [&events](const QString& text) { events << "error " + text; });
    connect(&parser, &WebdavDirParser::finished, this, [&events] { events << QStringLiteral("finished"); });
    QVERIFY(parser.startListing(&client, QStringLiteral("/s/")));
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("finished")), kWaitMs);
    QCOMPARE(events.size(), 2);
    // The message has to name the folder, whatever the cause.
    QVERIFY2(events[0].startsWith(QLatin1String("error ")) && events[0].contains(QLatin1String("/s/")), qPrintable(events[0]));
    QVERIFY(parser.entries().isEmpty());
    QVERIFY(!parser.isBusy());
}

void TestWebdavDirParser::wrongPasswordEndsWithFinished()
{
    WebdavTestServer server;
    QVERIFY(server.isRunning());
    // The folder does hold a file, so an empty result can come only from the refused login.
    QVERIFY(server.put(QStringLiteral("s/f.json"), "{}"));
    WebdavClient client;
    configure(&client, server.port(), server.user(), QStringLiteral("wrong"));
    QSignalSpy clientErrors(&client, &WebdavClient::errorChanged);
    WebdavDirParser parser;
    QSignalSpy finished(&parser, &WebdavDirParser::finished);
    QSignalSpy errors(&parser, &WebdavDirParser::errorChanged);
    QVERIFY(parser.startListing(&client, QStringLiteral("/s/")));
    QVERIFY(finished.wait(kWaitMs));
    // The cancelled listing is a failed one; the client names the refused login once.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(clientErrors.size(), 1);
    QCOMPARE(clientErrors.first().first().toString(), WebdavClient::AuthenticationErrorText);
    QVERIFY(parser.entries().isEmpty());
    QVERIFY(!parser.isBusy());
    // Gives a late second finished() time to arrive before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 1);
}

void TestWebdavDirParser::listingAfterAbort()
{
    WebdavTestServer server;
    QVERIFY(server.isRunning());
    QVERIFY(server.put(QStringLiteral("s/f.json"), "{}"));
    WebdavClient client;
    configure(&client, server.port(), server.user(), server.password());
    WebdavDirParser parser;
    QSignalSpy finished(&parser, &WebdavDirParser::finished);
    QVERIFY(parser.startListing(&client, QStringLiteral("/s/")));
    parser.abort();
    // The parser is free as soon as abort() returns.
    QVERIFY(!parser.isBusy());
    // Waits for the count instead of the next signal: finished() may already have been emitted
    // inside abort(), and wait() would then miss it.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
    // The same parser and client must work again. The second finished() belongs to this listing,
    // so each start is answered once.
    QVERIFY(parser.startListing(&client, QStringLiteral("/s/")));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kWaitMs);
    QCOMPARE(names(parser.entries()), QStringList({ "f.json" }));
}

void TestWebdavDirParser::oversizedAnswerIsRefused()
{
    // 40 MiB of responses: the reply is aborted once it passes the bound.
    const QByteArray one = file("f");
    QByteArray responses;
    // One MiB more than the loop fills. The last response may pass the 40 MiB mark, and the buffer
    // need not grow for it.
    responses.reserve(41 << 20);
    while (responses.size() < (40 << 20))
        responses += one;
    CannedHttpServer server(CannedHttpServer::response("207 Multi-Status", "application/xml", multistatus(responses)));
    // The server was given its own body, so this large copy needn't live through the transfer.
    responses.clear();
    WebdavClient client;
    configure(&client, server.serverPort(), "u", "p");
    WebdavDirParser parser;
    QSignalSpy finished(&parser, &WebdavDirParser::finished);
    QSignalSpy errors(&parser, &WebdavDirParser::errorChanged);
    QVERIFY(parser.startListing(&client, QStringLiteral("/s/")));
    QVERIFY(finished.wait(kWaitMs));
    // One error, and none of the many responses that did arrive are kept as entries.
    QCOMPARE(errors.size(), 1);
    QVERIFY(parser.entries().isEmpty());
}

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included after it.
// Without that the test class wouldn't link.
QTEST_MAIN(TestWebdavDirParser)
#include "tst_webdavdirparser.moc"
