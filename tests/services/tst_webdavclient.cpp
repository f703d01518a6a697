// The WebDAV client: what it puts on the wire (checked against a canned loopback server), and real
// transfers, logins, locks and certificates against lighttpd with mod_webdav.
#include "cannedhttpserver.h"
#include "gzipbomb.h"
#include "httptestserver.h"
#include "webdavclient.h"
#include "webdavtestserver.h"

#include <QBuffer>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An upper limit, not a delay: the waits end as soon as their condition holds.
constexpr int kWaitMs = 30000;

// Gives 0 when no HTTP status arrived, for instance because the connection failed, since an
// invalid QVariant converts to 0.
int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Waits for the reply's end; false when it did not come.
bool waitFor(QNetworkReply* reply)
{
    // A reply that has already ended will not emit finished again, and the spy below would then
    // wait out the full time. The client releases finished replies by itself, so callers should
    // read the reply straight after this returns.
    if (reply->isFinished())
        return true;
    QSignalSpy finished(reply, &QNetworkReply::finished);
    return finished.wait(kWaitMs);
}

// Passes the root with a trailing slash, which the client strips, so the tests give paths that
// begin with a slash: "/s/" goes out as "/remote.php/webdav/s/". With both digests left empty, no
// certificate is accepted beforehand.
void configure(WebdavClient* client, int type, quint16 port, const QString& user, const QString& password,
               const QString& md5 = QString(), const QString& sha1 = QString())
{
    client->configureConnection(type, QStringLiteral("127.0.0.1"), WebdavTestServer::rootPath() + QLatin1Char('/'),
                                user, password, port, md5, sha1);
}

void configure(WebdavClient* client, const WebdavTestServer& server)
{
    configure(client, WebdavClient::HTTP, server.port(), server.user(), server.password());
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one. Without it the empty
    // row of roundTrip would pass even if no copy had been written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7919) ^ (i >> 11));
    return bytes;
}

}

class TestWebdavClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row it added. QFETCH reads the columns by name and type, so both must match the
    // addColumn calls.
    void configureConnection_data();
    void configureConnection();
    void digestFromText_data();
    void digestFromText();
    void propfindBodies();
    void requestsOnTheWire_data();
    void requestsOnTheWire();
    void roundTrip_data();
    void roundTrip();
    void makeCollectionTwice();
    void failedDownloadLeavesTarget();
    void boundedDownload_data();
    void boundedDownload();
    void encodedAnswerIsRefused_data();
    void encodedAnswerIsRefused();
    void tricklingAnswerEndsAtItsDeadline();
    void wrongPassword();
    void lockedFileRefusesPut();
    void httpsCertificateByDigest();
    void finishedRepliesAreReleased();

private:
    // One folder for all tests and all their rows, so files stay behind from one to the next.
    // Tests that check for an empty folder work in a subfolder, and roundTrip removes its old copy
    // first.
    QTemporaryDir m_local;
};

void TestWebdavClient::initTestCase()
{
    // Turns off only the debug output of these categories; their warnings still appear.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
    QVERIFY(m_local.isValid());
}

// Type 1 gives http addresses and type 2 https. A port is written into the address only if it is
// neither 0 nor the scheme's own default: 443 disappears for https but stays for http, and 80 the
// other way round.
void TestWebdavClient::configureConnection_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("root");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("storedRoot");
    QTest::addColumn<QString>("url");
    const QString host = QStringLiteral("http://dav.example");
    QTest::newRow("root with slash") << 1 << "/remote.php/webdav/" << 0 << "/remote.php/webdav"
                                     << "http://dav.example/remote.php/webdav/a/b.zip";
    // A root of a single slash is stored as empty text; otherwise the path "/a/b.zip" would follow
    // it with a double slash.
    QTest::newRow("root /") << 1 << "/" << 0 << "" << "http://dav.example/a/b.zip";
    QTest::newRow("http 80") << 1 << "/r" << 80 << "/r" << "http://dav.example/r/a/b.zip";
    QTest::newRow("http 443") << 1 << "/r" << 443 << "/r" << "http://dav.example:443/r/a/b.zip";
    QTest::newRow("https 443") << 2 << "/r" << 443 << "/r" << "https://dav.example/r/a/b.zip";
    QTest::newRow("https 80") << 2 << "/r" << 80 << "/r" << "https://dav.example:80/r/a/b.zip";
    QTest::newRow("https 0") << 2 << "/r" << 0 << "/r" << "https://dav.example/r/a/b.zip";
    QTest::newRow("http 8080") << 1 << "/r" << 8080 << "/r" << "http://dav.example:8080/r/a/b.zip";
}

void TestWebdavClient::configureConnection()
{
    QFETCH(int, type);
    QFETCH(QString, root);
    QFETCH(int, port);
    QFETCH(QString, storedRoot);
    QFETCH(QString, url);
    // No server is needed, as requestFor only builds the request and sends nothing.
    WebdavClient client;
    client.configureConnection(type, QStringLiteral("dav.example"), root, QStringLiteral("u"), QStringLiteral("p"),
                               port, QString(), QString());
    QCOMPARE(client.rootPath(), storedRoot);
    QCOMPARE(client.requestFor(QStringLiteral("/a/b.zip")).url().toString(), url);
    // Checked because a plain QNetworkRequest has no transfer time-out, and a stalled transfer
    // would then hang without end.
    QCOMPARE(client.requestFor(QStringLiteral("/a")).transferTimeout(), WebdavClient::TransferTimeoutMs);
}

void TestWebdavClient::digestFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("digest");
    // These literals are read up to their first zero byte, so a row whose digest contains 00 would
    // need the length passed to QByteArray explicitly.
    QTest::newRow("pairs") << "AB:CD:EF" << QByteArray("\xAB\xCD\xEF");
    QTest::newRow("lower case") << "0a:ff" << QByteArray("\x0A\xFF");
    QTest::newRow("empty") << "" << QByteArray();
    // Parsing ends where a colon should stand and does not. After AB and CD comes an E, so EF is
    // dropped and two bytes remain.
    QTest::newRow("stops at a missing colon") << "AB:CDEF" << QByteArray("\xAB\xCD");
}

void TestWebdavClient::digestFromText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, digest);
    QCOMPARE(WebdavClient::digestFromText(text), digest);
}

void TestWebdavClient::propfindBodies()
{
    // The canned server gives this answer whatever is asked and keeps the raw request, which is
    // what the test looks at.
    CannedHttpServer server(CannedHttpServer::response("207 Multi-Status", "application/xml", "<x/>"));
    WebdavClient client;
    configure(&client, WebdavClient::HTTP, server.serverPort(), "u", "p");
    // Called without a depth, which must go out as 1: the collection and its direct members.
    QNetworkReply* reply = client.listCollection(QStringLiteral("/s/"));
    QVERIFY(waitFor(reply));
    QCOMPARE(server.requests().size(), 1);
    const QByteArray request = server.requests().first();
    QCOMPARE(CannedHttpServer::requestLine(request), QByteArray("PROPFIND /remote.php/webdav/s/ HTTP/1.1"));
    QCOMPARE(CannedHttpServer::body(request),
             QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\" ><D:prop>"
                        "<D:getlastmodified/><D:getcontentlength/><D:resourcetype/></D:prop></D:propfind>"));
    QCOMPARE(CannedHttpServer::header(request, "Depth"), QByteArray("1"));
    QCOMPARE(CannedHttpServer::header(request, "Content-Type"), QByteArray("text/xml; charset=utf-8"));
    delete reply;

    // Namespaces in text order, each foreign property with its own xmlns.
    QMap<QString, QStringList> properties;
    // Inserted out of order on purpose of the check below: the QMap sorts its keys, giving ABC:,
    // DAV: and then http:. Only the DAV: property uses the D: prefix that the root element
    // declares.
    properties.insert(QStringLiteral("http://example.org/ns"), { QStringLiteral("fileid"), QStringLiteral("size") });
    properties.insert(QStringLiteral("DAV:"), { QStringLiteral("getetag") });
    properties.insert(QStringLiteral("ABC:"), { QStringLiteral("first") });
    QCOMPARE(WebdavClient::propfindBody(properties),
             QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\" ><D:prop>"
                        "<first xmlns=\"ABC:\"/><D:getetag/><fileid xmlns=\"http://example.org/ns\"/>"
                        "<size xmlns=\"http://example.org/ns\"/></D:prop></D:propfind>"));
}

// The operation is a key that requestsOnTheWire turns into a client call. A name it does not know
// ends in its last branch, makeCollection, so a new operation needs a branch there as well.
void TestWebdavClient::requestsOnTheWire_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("requestLine");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("value"); // empty: the header is not sent
    // An offset of 0 must send no Range header at all, so that the whole file is asked for in the
    // ordinary way.
    QTest::newRow("get without offset") << "get0" << QByteArray("GET /remote.php/webdav/d/f.zip HTTP/1.1")
                                        << QByteArray("Range") << QByteArray();
    // The range is left open at its end: everything from byte 1024 on.
    QTest::newRow("get from 1024") << "get1024" << QByteArray("GET /remote.php/webdav/d/f.zip HTTP/1.1")
                                   << QByteArray("Range") << QByteArray("bytes=1024-");
    // The blank becomes %20 and the percent sign %25, while the c after it stays as it is. Taken
    // for an escape that is already encoded, "%c" would name another file.
    QTest::newRow("percent and blank in a name") << "getPercent"
                                                 << QByteArray("GET /remote.php/webdav/d/a%20b%25c.json HTTP/1.1")
                                                 << QByteArray("Range") << QByteArray();
    QTest::newRow("depth 0") << "depth0" << QByteArray("PROPFIND /remote.php/webdav/d/ HTTP/1.1")
                             << QByteArray("Depth") << QByteArray("0");
    // WebDAV knows the depths 0, 1 and infinity only, so a 2 goes out as infinity.
    QTest::newRow("depth infinity") << "depth2" << QByteArray("PROPFIND /remote.php/webdav/d/ HTTP/1.1")
                                    << QByteArray("Depth") << QByteArray("infinity");
    QTest::newRow("empty body has no type") << "emptyBody" << QByteArray("PROPFIND /remote.php/webdav/d/ HTTP/1.1")
                                            << QByteArray("Content-Type") << QByteArray();
    QTest::newRow("mkcol") << "mkcol" << QByteArray("MKCOL /remote.php/webdav/d/new HTTP/1.1")
                           << QByteArray("Content-Type") << QByteArray();
    // Asked for nothing, Qt asks for gzip and inflates the answer before a bound can count it.
    const QByteArray coding("Accept-Encoding");
    QTest::newRow("get unencoded") << "get0" << QByteArray("GET /remote.php/webdav/d/f.zip HTTP/1.1") << coding
                                   << QByteArray("identity");
    QTest::newRow("propfind unencoded") << "depth0" << QByteArray("PROPFIND /remote.php/webdav/d/ HTTP/1.1") << coding
                                        << QByteArray("identity");
    QTest::newRow("mkcol unencoded") << "mkcol" << QByteArray("MKCOL /remote.php/webdav/d/new HTTP/1.1") << coding
                                     << QByteArray("identity");
    QTest::newRow("head unencoded") << "head" << QByteArray("HEAD /remote.php/webdav/d/f.zip HTTP/1.1") << coding
                                    << QByteArray("identity");
    QTest::newRow("put unencoded") << "put" << QByteArray("PUT /remote.php/webdav/d/f.zip HTTP/1.1") << coding
                                   << QByteArray("identity");
}

void TestWebdavClient::requestsOnTheWire()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, requestLine);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, value);
    // The answer is the same for each operation, since only the request matters here. It suits
    // neither PROPFIND nor MKCOL, so the reply's content is not checked.
    CannedHttpServer server(CannedHttpServer::response("200 OK", "text/plain", "body"));
    WebdavClient client;
    configure(&client, WebdavClient::HTTP, server.serverPort(), "u", "p");
    // Opened for each row, although only the GET operations write to it.
    QSaveFile target(m_local.filePath(QStringLiteral("wire.bin")));
    QVERIFY(target.open(QIODevice::WriteOnly));
    QBuffer source;
    source.setData("uploaded");
    // The client reads the upload while the event loop runs, so the buffer must be open and must
    // outlive the reply.
    QVERIFY(source.open(QIODevice::ReadOnly));
    QNetworkReply* reply = nullptr;
    if (operation == QLatin1String("get0"))
        reply = client.getFile(QStringLiteral("/d/f.zip"), &target);
    else if (operation == QLatin1String("get1024"))
        reply = client.getFile(QStringLiteral("/d/f.zip"), &target, 1024);
    else if (operation == QLatin1String("getPercent"))
        reply = client.getFile(QStringLiteral("/d/a b%c.json"), &target);
    else if (operation == QLatin1String("depth0"))
        reply = client.listCollection(QStringLiteral("/d/"), 0);
    else if (operation == QLatin1String("depth2"))
        reply = client.listCollection(QStringLiteral("/d/"), 2);
    else if (operation == QLatin1String("emptyBody"))
        reply = client.propfind(QStringLiteral("/d/"), QByteArray(), 1);
    else if (operation == QLatin1String("head"))
        reply = client.sizeOf(QStringLiteral("/d/f.zip"));
    else if (operation == QLatin1String("put"))
        reply = client.putFile(QStringLiteral("/d/f.zip"), &source);
    else
        reply = client.makeCollection(QStringLiteral("/d/new"));
    QVERIFY(waitFor(reply));
    // Exactly one request: the canned answer asks for no login, so nothing is sent a second time.
    QCOMPARE(server.requests().size(), 1);
    const QByteArray request = server.requests().first();
    QCOMPARE(CannedHttpServer::requestLine(request), requestLine);
    // An empty expected value means that the header must be absent, not that it is sent empty.
    if (value.isEmpty())
        QVERIFY2(!CannedHttpServer::hasHeader(request, header), request.constData());
    else
        QCOMPARE(CannedHttpServer::header(request, header), value);
}

void TestWebdavClient::roundTrip_data()
{
    // The large row is more than one read or network packet can carry; the empty one checks that a
    // body of no bytes still creates a file.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("300 kB") << pattern(300 * 1024);
    QTest::newRow("empty") << QByteArray();
}

void TestWebdavClient::roundTrip()
{
    QFETCH(QByteArray, bytes);
    WebdavTestServer server;
    QVERIFY(server.isRunning());
    WebdavClient client;
    configure(&client, server);

    // The inner block closes the file and so flushes it to disk before it is opened again for the
    // upload.
    const QString source = m_local.filePath(QStringLiteral("source.bin"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    QFile upload(source);
    QVERIFY(upload.open(QIODevice::ReadOnly));
    QNetworkReply* put = client.putFile(QStringLiteral("/a b%c.bin"), &upload);
    QVERIFY(waitFor(put));
    QCOMPARE(put->error(), QNetworkReply::NoError);
    // 201 means created, so the server must not have had the file before; each row starts a server
    // of its own.
    QCOMPARE(statusOf(put), 201);
    // Read back under its plain name: what was escaped for the address must be decoded again on
    // the server.
    QCOMPARE(server.read(QStringLiteral("a b%c.bin")), bytes);

    const QString copy = m_local.filePath(QStringLiteral("copy.bin"));
    // Removes the copy left by the row before, which could otherwise be taken for this row's
    // download.
    QFile::remove(copy);
    // The test does not call commit(), and a QSaveFile shows nothing under its final name without
    // it. That the copy appears means the client commits it once the download has succeeded.
    QSaveFile target(copy);
    QVERIFY(target.open(QIODevice::WriteOnly));
    QNetworkReply* get = client.getFile(QStringLiteral("/a b%c.bin"), &target);
    QVERIFY(waitFor(get));
    QCOMPARE(get->error(), QNetworkReply::NoError);
    QVERIFY(!get->rawHeader("ETag").isEmpty());
    QCOMPARE(fileBytes(copy), bytes);
}

void TestWebdavClient::makeCollectionTwice()
{
    WebdavTestServer server;
    QVERIFY(server.isRunning());
    WebdavClient client;
    configure(&client, server);
    QNetworkReply* first = client.makeCollection(QStringLiteral("/session"));
    QVERIFY(waitFor(first));
    QCOMPARE(statusOf(first), 201);
    QCOMPARE(first->error(), QNetworkReply::NoError);
    QVERIFY(QFileInfo(server.storeFolder() + QStringLiteral("/session")).isDir());

    QNetworkReply* second = client.makeCollection(QStringLiteral("/session"));
    QVERIFY(waitFor(second));
    // MKCOL on a collection that exists is answered with 405. A caller that only wants the folder
    // to be there has to tell this status from real failures.
    QCOMPARE(statusOf(second), 405);
    QVERIFY(second->error() != QNetworkReply::NoError);
    // The client keeps the error code of its latest failed request as a plain int.
    QCOMPARE(client.lastError(), int(second->error()));
}

void TestWebdavClient::failedDownloadLeavesTarget()
{
    WebdavTestServer server;
    QVERIFY(server.isRunning());
    WebdavClient client;
    configure(&client, server);
    const QString path = m_local.filePath(QStringLiteral("kept.json"));
    {
        // The file has to exist with known content before the download starts, and the block
        // closes it first.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("local content");
    }
    // A QSaveFile writes to a temporary file and replaces the real one only on commit, so the
    // local content survives as long as the client does not commit after a 404.
    QSaveFile target(path);
    QVERIFY(target.open(QIODevice::WriteOnly));
    QNetworkReply* reply = client.getFile(QStringLiteral("/missing.json"), &target);
    QVERIFY(waitFor(reply));
    QCOMPARE(statusOf(reply), 404);
    QCOMPARE(fileBytes(path), QByteArray("local content"));
}

void TestWebdavClient::boundedDownload_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<bool>("kept");
    // 1 MiB, or 1048576 bytes. A file of just that size is kept and one of 1048577 is refused. The
    // same value is passed to getFile in boundedDownload, so both have to change together.
    constexpr int bound = 1 << 20;
    QTest::newRow("at the bound") << bound << true << true;
    QTest::newRow("one byte over") << bound + 1 << true << false;
    QTest::newRow("twice the bound") << 2 * bound << true << false;
    // With a length the client can refuse on the header alone. Without one it can only count the
    // bytes as they arrive, so both ways need a row.
    QTest::newRow("over, length not announced") << 2 * bound << false << false;
    QTest::newRow("small, length not announced") << 1000 << false << true;
}

void TestWebdavClient::boundedDownload()
{
    // A larger answer leaves nothing in the target's folder, not even a part of it.
    QFETCH(int, size);
    QFETCH(bool, announced);
    QFETCH(bool, kept);
    const QByteArray bytes = pattern(size);
    // Both servers run in each row; the announced column picks the one the client talks to.
    WebdavTestServer server;
    QVERIFY(server.isRunning());
    QVERIFY(server.put(QStringLiteral("big.json"), bytes));
    // Without a length the answer ends when the connection closes.
    CannedHttpServer unannounced("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + bytes);
    WebdavClient client;
    if (announced)
        configure(&client, server);
    else
        configure(&client, WebdavClient::HTTP, unannounced.serverPort(), "u", "p");
    const QString folder = m_local.filePath(QStringLiteral("bounded"));
    QVERIFY(QDir().mkpath(folder));
    // On the heap and behind a QPointer, because the client deletes the save-file of a cancelled
    // download. The pointer then turns null, and the delete at the end does nothing.
    QPointer<QSaveFile> target = new QSaveFile(folder + QStringLiteral("/big.json"));
    QVERIFY(target->open(QIODevice::WriteOnly));
    QNetworkReply* reply = client.getFile(QStringLiteral("/big.json"), target, 0, 1 << 20);
    QVERIFY(waitFor(reply));
    QCOMPARE(WebdavClient::succeeded(reply), kept);
    if (kept) {
        QCOMPARE(fileBytes(folder + QStringLiteral("/big.json")), bytes);
    } else {
        // Retried, because the temporary file may go a little after the reply has finished. Hidden
        // files are listed too, so that no leftover is missed.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList(), kWaitMs);
    }
    delete target.data();
    // The next row shares this folder, and a file kept here would spoil its check for an empty
    // one.
    QVERIFY(QDir(folder).removeRecursively());
}

void TestWebdavClient::encodedAnswerIsRefused_data()
{
    QTest::addColumn<QByteArray>("coding");
    QTest::addColumn<QByteArray>("body");
    // 1 GiB of zeros in about 1 MB: inflated, far beyond any bound.
    QTest::newRow("gzip bomb") << QByteArray("gzip") << gzipBomb(1024);
    // The body is not valid Brotli data and need not be: the name of the coding in the header is
    // enough for the refusal.
    QTest::newRow("a coding nobody asked for") << QByteArray("br") << QByteArray("small");
}

void TestWebdavClient::encodedAnswerIsRefused()
{
    // A server that encodes its answer though the request asked for none: refused at once with its
    // own reason, nothing written, and nothing inflated on the way.
    QFETCH(QByteArray, coding);
    QFETCH(QByteArray, body);
    // 3 MiB, well above the 1 MB or so that the compressed answer takes on the wire. The size
    // bound alone would therefore let it pass, and the refusal has to come from the coding.
    constexpr qint64 bound = 3 << 20;
    CannedHttpServer server(encodedResponse(coding, body));
    WebdavClient client;
    configure(&client, WebdavClient::HTTP, server.serverPort(), "u", "p");
    const QString folder = m_local.filePath(QStringLiteral("encoded"));
    QVERIFY(QDir().mkpath(folder));
    QPointer<QSaveFile> target = new QSaveFile(folder + QStringLiteral("/f.zip"));
    QVERIFY(target->open(QIODevice::WriteOnly));
    // The answer is already built at this point, so its own memory counts towards the starting
    // value and not towards the growth.
    const bool peakReset = resetPeakResident();
    const qint64 before = peakResidentBytes();
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = client.getFile(QStringLiteral("/f.zip"), target, 0, bound);
    QVERIFY(waitFor(reply));
    const qint64 elapsed = clock.elapsed();
    const qint64 grown = peakResidentBytes() - before;
    qInfo("%s: refused after %lld ms, peak resident memory grew by %lld KiB", coding.constData(), elapsed, grown >> 10);
    QVERIFY(!WebdavClient::succeeded(reply));
    // The reason names the coding, as in "encoded (br)", and the next check makes sure the refusal
    // is not reported as one for size.
    QVERIFY2(WebdavClient::refusal(reply).contains("encoded (" + coding + ")"), qPrintable(WebdavClient::refusal(reply)));
    QVERIFY(!WebdavClient::refusedAsOversized(reply));
    // Far within the transfer time-out: refused as it comes, not stopped by a timer.
    QVERIFY2(elapsed < WebdavClient::TransferTimeoutMs / 2, qPrintable(QString::number(elapsed)));
    // The peak tells something about this download only if it could be reset before. Allowed are
    // the bound and 16 MiB on top, 19 MiB in all, while inflating the whole answer would take 1
    // GiB.
    if (peakReset)
        QVERIFY2(grown < bound + (16 << 20), qPrintable(QString::number(grown)));
    QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList(), kWaitMs);
    delete target.data();
}

void TestWebdavClient::tricklingAnswerEndsAtItsDeadline()
{
    // A byte now and then keeps the idle time-out from firing; the transfer still ends, at the
    // deadline its bound gives.
    HttpTestServer server(HttpTestServer::Faulty);
    QVERIFY(server.isRunning());
    WebdavClient client;
    // Configured directly instead of through the helper, because this server's files lie under "/"
    // and not under the WebDAV root.
    client.configureConnection(WebdavClient::HTTP, QStringLiteral("127.0.0.1"), QStringLiteral("/"), "u", "p",
                               server.port(), QString(), QString());
    // One second without data ends a transfer. The server sends often enough to avoid that, so
    // only the overall deadline can stop it.
    client.setTransferTimeout(1000);
    QPointer<QSaveFile> target = new QSaveFile(m_local.filePath(QStringLiteral("trickle.bin")));
    QVERIFY(target->open(QIODevice::WriteOnly));
    QElapsedTimer clock;
    clock.start();
    // With a bound of 1000 bytes and the time-out of 1000 ms, the client gives a deadline of 2 s,
    // which the refusal text below repeats.
    QNetworkReply* reply = client.getFile(QStringLiteral("/trickle/f.zip"), target, 0, 1000);
    // Nothing can finish before the event loop runs, so a spy created after the call still sees
    // the signal.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Without a deadline the answer would take minutes; with it, one second and a little more.
    QVERIFY(finished.wait(20000));
    QVERIFY(!WebdavClient::succeeded(reply));
    QVERIFY2(WebdavClient::refusal(reply).contains("deadline of 2 s"), qPrintable(WebdavClient::refusal(reply)));
    // Not before the idle time-out (a coarse timer may fire a little early).
    QVERIFY(clock.elapsed() >= 900);
    // The bytes that did arrive are not committed under the final name.
    QVERIFY(!QFile::exists(m_local.filePath(QStringLiteral("trickle.bin"))));
    delete target.data();
}

void TestWebdavClient::wrongPassword()
{
    WebdavTestServer server;
    QVERIFY(server.isRunning());
    QVERIFY(server.put(QStringLiteral("f.json"), "{}"));
    WebdavClient client;
    configure(&client, WebdavClient::HTTP, server.port(), server.user(), QStringLiteral("wrong"));
    QSignalSpy errors(&client, &WebdavClient::errorChanged);
    // Watches the client's own signal, which hands over the reply. The client deletes that reply
    // soon after, so its error is read right after the wait.
    QSignalSpy finished(&client, &QNetworkAccessManager::finished);
    QPointer<QNetworkReply> reply = client.makeCollection(QStringLiteral("/refused"));
    QVERIFY(finished.wait(kWaitMs));
    // Cancelled, not AuthenticationRequiredError: the client ends the request itself once the
    // server has turned its password down.
    QCOMPARE(finished.first().first().value<QNetworkReply*>()->error(), QNetworkReply::OperationCanceledError);
    // The QPointer turns null when the client has released the reply; the test does not delete it.
    QTRY_VERIFY_WITH_TIMEOUT(reply.isNull(), kWaitMs);
    // One failed login gives one report, however often the server asks for a password. The same
    // count at the end shows that the later success adds none.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), WebdavClient::AuthenticationErrorText);
    QVERIFY(!QFileInfo::exists(server.storeFolder() + QStringLiteral("/refused")));

    // The right password afterwards is answered again.
    configure(&client, server);
    QSaveFile target(m_local.filePath(QStringLiteral("after-login.json")));
    QVERIFY(target.open(QIODevice::WriteOnly));
    QNetworkReply* get = client.getFile(QStringLiteral("/f.json"), &target);
    QVERIFY(waitFor(get));
    QCOMPARE(get->error(), QNetworkReply::NoError);
    QCOMPARE(errors.size(), 1);
}

void TestWebdavClient::lockedFileRefusesPut()
{
    WebdavTestServer server;
    QVERIFY(server.isRunning());
    QVERIFY(server.put(QStringLiteral("locked.json"), "{}"));
    WebdavClient client;
    configure(&client, server);
    // The client has no call for locking, so the test builds the LOCK from requestFor, which
    // supplies the address, and sets the type of the body itself.
    QNetworkRequest lockRequest = client.requestFor(QStringLiteral("/locked.json"));
    lockRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
    QNetworkReply* lock = client.sendDavRequest(
            QStringLiteral("LOCK"), lockRequest,
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/>"
            "</D:lockscope><D:locktype><D:write/></D:locktype></D:lockinfo>");
    QVERIFY(waitFor(lock));
    // 200, because the file exists already; locking a name that does not exist would create it and
    // answer 201.
    QCOMPARE(statusOf(lock), 200);
    delete lock;

    QBuffer source;
    source.setData("{\"changed\":1}");
    QVERIFY(source.open(QIODevice::ReadOnly));
    QSignalSpy errors(&client, &WebdavClient::errorChanged);
    // The same user holds the lock, but a write must also name the lock's token. This PUT sends
    // none and is answered with 423, Locked.
    QNetworkReply* put = client.putFile(QStringLiteral("/locked.json"), &source);
    QVERIFY(waitFor(put));
    QCOMPARE(statusOf(put), 423);
    QVERIFY(put->error() != QNetworkReply::NoError);
    QCOMPARE(server.read(QStringLiteral("locked.json")), QByteArray("{}"));
}

void TestWebdavClient::httpsCertificateByDigest()
{
    WebdavTestServer::Options options;
    options.https = true;
    WebdavTestServer server(options);
    QVERIFY(server.isRunning());
    QVERIFY(server.put(QStringLiteral("secure.json"), "{\"a\":1}"));
    const QString path = m_local.filePath(QStringLiteral("secure.json"));

    WebdavClient refusing;
    // No digests are given, so the client cannot know the certificate. It reports it through
    // checkSslCertifcate and cancels the request.
    configure(&refusing, WebdavClient::HTTPS, server.port(), server.user(), server.password());
    QSignalSpy refused(&refusing, &WebdavClient::checkSslCertifcate);
    // A cancelled download takes its save-file along.
    QPointer<QSaveFile> cancelled = new QSaveFile(path);
    QVERIFY(cancelled->open(QIODevice::WriteOnly));
    QNetworkReply* refusedReply = refusing.getFile(QStringLiteral("/secure.json"), cancelled);
    QVERIFY(waitFor(refusedReply));
    QCOMPARE(refusedReply->error(), QNetworkReply::OperationCanceledError);
    QVERIFY(cancelled.isNull());
    // One report for one connection, although a certificate can raise several SSL errors at once.
    QCOMPARE(refused.size(), 1);
    QVERIFY(!QFile::exists(path));

    WebdavClient accepting;
    // Same server, same user and same password as before: only the two fingerprints make the
    // difference between refusal and download.
    configure(&accepting, WebdavClient::HTTPS, server.port(), server.user(), server.password(),
              server.md5Fingerprint(), server.sha1Fingerprint());
    // This target can stand on the stack because the download succeeds. The cancelled one above
    // was deleted by the client, which only a heap object allows.
    QSaveFile target(path);
    QVERIFY(target.open(QIODevice::WriteOnly));
    QNetworkReply* reply = accepting.getFile(QStringLiteral("/secure.json"), &target);
    QVERIFY(waitFor(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(fileBytes(path), QByteArray("{\"a\":1}"));
}

void TestWebdavClient::finishedRepliesAreReleased()
{
    WebdavTestServer server;
    QVERIFY(server.isRunning());
    WebdavClient client;
    configure(&client, server);
    QVERIFY(server.put(QStringLiteral("small.json"), "{\"x\":1}"));
    QBuffer source;
    source.setData("{}");
    QVERIFY(source.open(QIODevice::ReadOnly));

    constexpr int kRequests = 1000;
    int finished = 0;
    // Counts the ends of all requests on the client, so that no reply pointer has to be kept.
    connect(&client, &QNetworkAccessManager::finished, this, [&finished] { ++finished; });
    // Targets and sources must outlive their replies, which end only after the loop. Holding them
    // through unique_ptr keeps their addresses stable while the vectors grow.
    std::vector<std::unique_ptr<QSaveFile>> targets;
    std::vector<std::unique_ptr<QBuffer>> sources;
    // Each round starts one GET and one PUT, 1000 requests in all, and none can finish before the
    // loop is done because no event loop runs in between.
    for (int i = 0; i < kRequests / 2; ++i) {
        targets.push_back(std::make_unique<QSaveFile>(m_local.filePath(QStringLiteral("get%1.json").arg(i))));
        QVERIFY(targets.back()->open(QIODevice::WriteOnly));
        client.getFile(QStringLiteral("/small.json"), targets.back().get());
        sources.push_back(std::make_unique<QBuffer>());
        sources.back()->setData("{\"n\":" + QByteArray::number(i) + '}');
        QVERIFY(sources.back()->open(QIODevice::ReadOnly));
        client.putFile(QStringLiteral("/put%1.json").arg(i), sources.back().get());
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished, kRequests, 120000);
    // Replies are children of the client, and the test deletes none of them. A count of 0 shows
    // that the client releases them itself instead of piling them up until it is destroyed.
    QTRY_COMPARE_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().size(), 0, kWaitMs);
    // 499 is the last round, kRequests / 2 - 1. A change to kRequests has to be carried over to
    // these names and contents.
    QCOMPARE(server.read(QStringLiteral("put499.json")), QByteArray("{\"n\":499}"));
    QCOMPARE(fileBytes(m_local.filePath(QStringLiteral("get499.json"))), QByteArray("{\"x\":1}"));
}

// Supplies the application object, without which no event loop runs and no network reply would
// finish.
QTEST_MAIN(TestWebdavClient)
#include "tst_webdavclient.moc"
