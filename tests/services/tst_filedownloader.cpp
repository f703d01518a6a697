// The file downloader against a real HTTP server on loopback: python3's http.server on a temporary
// folder, and a server of our own that closes before the body it announced is sent.
#include "cannedhttpserver.h"
#include "childjob.h"
#include "filedownloader.h"
#include "gzipbomb.h"
#include "logcapture.h"
#include "guithreadwatch.h"
#include "httptestserver.h"

#include <QTcpServer>
#include <QtTest>

namespace {

// The "<missing>" marker keeps a file that cannot be opened apart from an empty one. The "empty"
// row of bodies() depends on this: with a plain QByteArray() here, a target that was never written
// would compare equal to its empty body.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Starts the download and waits for its end: true when the whole file was received.
bool downloadAndWait(FileDownloader& downloader, const QUrl& source = QUrl(), const QUrl& target = QUrl())
{
    // The spy has to exist before download() is called, or an end told from within that call would
    // go unseen.
    QSignalSpy ended(&downloader, &FileDownloader::ended);
    // An empty source stands for the addresses given to the downloader's constructor. The target
    // is passed on only together with a source.
    const bool started = source.isEmpty() ? downloader.download() : downloader.download(source, target);
    // QSignalSpy::wait() waits for a further signal, so an end that is already recorded must skip
    // it or the full 60 s would pass. A refused start and a time-out both give false, just like a
    // transfer that ended badly.
    if (!started || (ended.isEmpty() && !ended.wait(60000)))
        return false;
    return ended.first().at(0).toBool();
}

// In a child process whose files cannot grow beyond 64 KB, as on a full disk: 1 when the download
// reported success.
int downloadUnderFileSizeLimit()
{
    // 3 is neither success nor the expected failure: the parent compares the exit code with 0, so
    // a limit that could not be set fails the test instead of passing as a failed download.
    if (!ChildJob::limitFileSize(64 * 1024))
        return 3;
    // The addresses come through the environment, which the parent fills with qputenv() before it
    // runs the job.
    FileDownloader downloader(QUrl(qEnvironmentVariable("VN_DOWNLOAD_SOURCE")),
                              QUrl::fromLocalFile(qEnvironmentVariable("VN_DOWNLOAD_TARGET")));
    return downloadAndWait(downloader) ? 1 : 0;
}

// A download during which the program quits: 0 when it ended with no finished() and left the
// target as it was.
int downloadInterruptedByExit()
{
    // Declared outside the block because the lambda below holds a reference to it and the
    // downloader's destruction at the block's end may still emit signals.
    int finished = 0;
    {
        FileDownloader downloader(QUrl(qEnvironmentVariable("VN_DOWNLOAD_SOURCE")),
                                  QUrl::fromLocalFile(qEnvironmentVariable("VN_DOWNLOAD_TARGET")));
        QObject::connect(&downloader, &FileDownloader::finished, [&finished] { ++finished; });
        if (!downloader.download())
            return 1;
        // Long before the body is in.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        // The zero timer is handled in this loop, so the loop returns early in the transfer. The
        // end of the block then destroys the downloader while its transfer is still open, and the
        // checks after it see what that destruction left behind.
        QCoreApplication::exec();
    }
    if (finished != 0)
        return 2;
    // The exit codes tell the outcomes apart: 1 for a download that did not start, 2 for a
    // finished() that came, 4 for a changed target, 0 for the expected end.
    return readFile(qEnvironmentVariable("VN_DOWNLOAD_TARGET")) == "earlier content" ? 0 : 4;
}

// A loopback port where nothing listens: taken free, then let go.
quint16 closedPort()
{
    // listen() without a port lets the system pick a free one. The probe stops listening when it
    // is destroyed on return, so the number must be read before that.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

}

// Qt Test runs the private slots in the order of their declaration, and a slot ending in _data
// supplies the rows for the one it is named after. Most failure tests share a pattern: write
// "earlier content" to the target, let the download fail, then compare both the target and the
// listing of its folder.
class TestFileDownloader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void bodies_data();
    void bodies();
    void failuresLeaveTargetAlone_data();
    void failuresLeaveTargetAlone();
    void twoDownloadsWithOneObject();
    void unwritableTarget();
    void bodyCutShort();
    void diskFullMidway();
    void secondDownloadRefusedWhileOneRuns();
    void quitDuringDownloadCommitsNothing();
    void bodyAboveBoundRefused_data();
    void bodyAboveBoundRefused();
    void guiThreadStaysFree();
    void fetchTellsItsEndOnce();
    void encodedBodyRefused();
    void tricklingBodyEndsAtItsDeadline();

private:
    // One folder serves all the tests, and many of them compare its complete file listing. Each
    // test therefore removes what it made; a file left behind makes later listing checks fail too.
    QTemporaryDir m_local;
};

void TestFileDownloader::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
    // When a check fails in initTestCase(), Qt Test does not run the test functions, so none of
    // them works with an invalid folder.
    QVERIFY(m_local.isValid());
}

void TestFileDownloader::bodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("MovisorFirmware_190101120000K1MB.bin\n");
    // 3 * 1024 * 1024 + 17 is 3145745 bytes: the odd 17 keep the body from ending on a block
    // boundary, so the last piece is a partial one.
    QByteArray big(3 * 1024 * 1024 + 17, 0);
    // i * 31 alone repeats every 256 bytes, which would hide a lost or swapped block. Adding i >>
    // 9 raises the pattern by one every 512 bytes: byte 0 is 0, while byte 512 is 15872 + 1, which
    // is 1 as a char.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 + (i >> 9));
    QTest::newRow("3 MB binary, arriving in many pieces") << big;
}

void TestFileDownloader::bodies()
{
    QFETCH(QByteArray, body);
    HttpTestServer server;
    QVERIFY(server.isRunning());
    QVERIFY(server.put("dir/file.bin", body));
    const QString target = m_local.filePath("body.bin");
    // The target must be absent at the start, so that its existence afterwards comes from this
    // download.
    QFile::remove(target);

    FileDownloader downloader(QUrl(server.url() + "dir/file.bin"), QUrl::fromLocalFile(target));
    QSignalSpy finished(&downloader, &FileDownloader::finished);
    QSignalSpy errors(&downloader, &FileDownloader::error);
    QVERIFY(downloadAndWait(downloader));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(errors.count(), 0);
    QVERIFY(QFileInfo::exists(target));
    QCOMPARE(readFile(target), body);
    // Nothing but the target is left in its folder.
    QCOMPARE(QDir(m_local.path()).entryList(QDir::Files), QStringList { "body.bin" });
    QFile::remove(target);
}

void TestFileDownloader::failuresLeaveTargetAlone_data()
{
    QTest::addColumn<bool>("faultyServer");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("expectedError");
    QTest::newRow("404") << false << QString("missing.bin") << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("500") << true << QString("500/file.bin") << int(QNetworkReply::InternalServerError);
    // A complete address, where the other rows give a path below the test server. The port is
    // chosen while the rows are built, before the server of the test itself starts.
    QTest::newRow("unreachable port") << false << QString("http://127.0.0.1:%1/file.bin").arg(closedPort())
                                      << int(QNetworkReply::ConnectionRefusedError);
}

void TestFileDownloader::failuresLeaveTargetAlone()
{
    QFETCH(bool, faultyServer);
    QFETCH(QString, source);
    QFETCH(int, expectedError);
    HttpTestServer server(faultyServer ? HttpTestServer::Faulty : HttpTestServer::ServeFolder);
    QVERIFY(server.isRunning());
    const QString target = m_local.filePath("kept.bin");
    {
        // The inner block closes the file, so its content is on disk before the download begins.
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier content");
    }
    FileDownloader downloader;
    QSignalSpy finished(&downloader, &FileDownloader::finished);
    QSignalSpy errors(&downloader, &FileDownloader::error);
    // Only the unreachable row starts with "http" and is used as it stands; "500/file.bin", for
    // example, is appended to the server's address.
    const QUrl url = source.startsWith("http") ? QUrl(source) : QUrl(server.url() + source);
    QVERIFY(!downloadAndWait(downloader, url, QUrl::fromLocalFile(target)));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<QNetworkReply::NetworkError>(), QNetworkReply::NetworkError(expectedError));
    QCOMPARE(readFile(target), QByteArray("earlier content"));
    QCOMPARE(QDir(m_local.path()).entryList(QDir::Files), QStringList { "kept.bin" });
    QFile::remove(target);
}

void TestFileDownloader::twoDownloadsWithOneObject()
{
    HttpTestServer server;
    QVERIFY(server.isRunning());
    QVERIFY(server.put("index.txt", "first"));
    QVERIFY(server.put("image.bin", "second"));
    FileDownloader downloader;
    QSignalSpy finished(&downloader, &FileDownloader::finished);
    QVERIFY(downloadAndWait(downloader, QUrl(server.url() + "index.txt"), QUrl::fromLocalFile(m_local.filePath("1"))));
    QCOMPARE(finished.count(), 1);
    QVERIFY(downloadAndWait(downloader, QUrl(server.url() + "image.bin"), QUrl::fromLocalFile(m_local.filePath("2"))));
    // The spy counts over both downloads. The second may start because downloadAndWait() has seen
    // the first one end; during a running transfer it would be refused.
    QCOMPARE(finished.count(), 2);
    QCOMPARE(readFile(m_local.filePath("1")), QByteArray("first"));
    QCOMPARE(readFile(m_local.filePath("2")), QByteArray("second"));
    QFile::remove(m_local.filePath("1"));
    QFile::remove(m_local.filePath("2"));
}

void TestFileDownloader::unwritableTarget()
{
    // A folder path through a regular file: nobody, root included, can write there.
    HttpTestServer server;
    QVERIFY(server.isRunning());
    QVERIFY(server.put("image.bin", "image"));
    const QString plainFile = m_local.filePath("plain");
    {
        QFile file(plainFile);
        // Opening for writing is enough to create the empty regular file that blocks the path.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    FileDownloader downloader(QUrl(server.url() + "image.bin"), QUrl::fromLocalFile(plainFile + "/image.bin"));
    QSignalSpy finished(&downloader, &FileDownloader::finished);
    // The helper returns false whether download() refuses to start or the transfer ends in
    // failure, so this holds for either way of reporting the target.
    QVERIFY(!downloadAndWait(downloader));
    QCOMPARE(finished.count(), 0);
    // The file in the way must not have been replaced by a folder to make the path work.
    QVERIFY(QFileInfo(plainFile).isFile());
    QFile::remove(plainFile);
}

void TestFileDownloader::bodyCutShort()
{
    HttpTestServer server(HttpTestServer::Faulty);
    QVERIFY(server.isRunning());
    const QString target = m_local.filePath("short.bin");
    FileDownloader downloader(QUrl(server.url() + "image.bin"), QUrl::fromLocalFile(target));
    QSignalSpy finished(&downloader, &FileDownloader::finished);
    QVERIFY(!downloadAndWait(downloader));
    QCOMPARE(finished.count(), 0);
    // There was no earlier file here, so the part of the body that did arrive must not appear
    // under the target's name.
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(QDir(m_local.path()).entryList(QDir::Files), QStringList());
}

void TestFileDownloader::diskFullMidway()
{
    HttpTestServer server;
    QVERIFY(server.isRunning());
    // 1 MB is sixteen times the child's 64 KB limit, so writing fails well before the body is
    // complete.
    QVERIFY(server.put("image.bin", QByteArray(1024 * 1024, 'x')));
    const QString target = m_local.filePath("full.bin");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier content");
    }
    qputenv("VN_DOWNLOAD_SOURCE", (server.url() + "image.bin").toUtf8());
    qputenv("VN_DOWNLOAD_TARGET", target.toUtf8());
    // 0 means that the child's download ran under the limit and reported failure; 1 would be a
    // success reported for a file that cannot be whole.
    QCOMPARE(ChildJob::run("download-under-limit"), 0);
    QCOMPARE(readFile(target), QByteArray("earlier content"));
    // QDir::Hidden brings dot files into the listing as well, so a partial file left under a
    // hidden name is found.
    QCOMPARE(QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "full.bin" });
    QFile::remove(target);
}

void TestFileDownloader::secondDownloadRefusedWhileOneRuns()
{
    HttpTestServer server;
    QVERIFY(server.isRunning());
    // Large enough for the first transfer to be still running when the zero timer fires.
    const QByteArray body(8 * 1024 * 1024, 'b');
    QVERIFY(server.put("big.bin", body));
    FileDownloader downloader;
    QSignalSpy finished(&downloader, &FileDownloader::finished);
    // -1 stands for a timer that never ran. The bool from download() turns it into 0 or 1, so the
    // comparison with 0 proves that the second call was made and refused.
    int second = -1;
    // Runs while the first transfer is under way.
    QTimer::singleShot(0, &downloader, [&] {
        second = downloader.download(QUrl(server.url() + "big.bin"), QUrl::fromLocalFile(m_local.filePath("second.bin")));
    });
    // The timer set above fires once the event loop runs inside this wait, after the first
    // download() has returned.
    QVERIFY(downloadAndWait(downloader, QUrl(server.url() + "big.bin"), QUrl::fromLocalFile(m_local.filePath("first.bin"))));
    QCOMPARE(second, 0);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(readFile(m_local.filePath("first.bin")), body);
    QVERIFY(!QFile::exists(m_local.filePath("second.bin")));
    QFile::remove(m_local.filePath("first.bin"));
}

void TestFileDownloader::quitDuringDownloadCommitsNothing()
{
    // A body that takes seconds to come: the quit is long before its end.
    HttpTestServer server(HttpTestServer::Faulty);
    QVERIFY(server.isRunning());
    const QString target = m_local.filePath("interrupted.bin");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier content");
    }
    qputenv("VN_DOWNLOAD_SOURCE", (server.url() + "slow/huge.bin").toUtf8());
    qputenv("VN_DOWNLOAD_TARGET", target.toUtf8());
    QCOMPARE(ChildJob::run("download-interrupted-by-exit"), 0);
    // The child has compared the target before it exits; this looks again once the process is
    // gone, which includes anything written on its way out.
    QCOMPARE(readFile(target), QByteArray("earlier content"));
    QCOMPARE(QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "interrupted.bin" });
    QFile::remove(target);
}

void TestFileDownloader::bodyAboveBoundRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("received");
    // Together with the row "exactly the bound" this fixes the limit as inclusive: 1000 bytes pass
    // with a bound of 1000, 1001 do not.
    QTest::newRow("one byte above") << QByteArray(1001, 'a') << qint64(1000) << false;
    QTest::newRow("far above, in many pieces") << QByteArray(4 * 1024 * 1024, 'b') << qint64(1000) << false;
    QTest::newRow("exactly the bound") << QByteArray(1000, 'c') << qint64(1000) << true;
    // A maxBytes of 0 means no limit, not a limit of zero bytes.
    QTest::newRow("no bound") << QByteArray(4 * 1024 * 1024, 'd') << qint64(0) << true;
}

void TestFileDownloader::bodyAboveBoundRefused()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, received);
    HttpTestServer server;
    QVERIFY(server.isRunning());
    QVERIFY(server.put("bounded.bin", body));
    const QString target = m_local.filePath("bounded.bin");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier content");
    }
    FileDownloader downloader;
    downloader.setMaxBytes(maxBytes);
    QCOMPARE(downloadAndWait(downloader, QUrl(server.url() + "bounded.bin"), QUrl::fromLocalFile(target)), received);
    QCOMPARE(readFile(target), received ? body : QByteArray("earlier content"));
    QCOMPARE(QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "bounded.bin" });
    QFile::remove(target);
}

void TestFileDownloader::guiThreadStaysFree()
{
    HttpTestServer server(HttpTestServer::Faulty);
    QVERIFY(server.isRunning());
    const QString target = m_local.filePath("slow.bin");
    GuiThreadWatch watch;
    FileDownloader downloader(QUrl(server.url() + "slow/file.bin"), QUrl::fromLocalFile(target));
    QSignalSpy ended(&downloader, &FileDownloader::ended);
    QVERIFY(downloader.download());
    // The call only starts the transfer: the body takes seconds to come.
    QCOMPARE(ended.count(), 0);
    // The wait goes through the watch, so its ticks and gaps are measured while the transfer is
    // running.
    QVERIFY(watch.waitUntil([&] { return !ended.isEmpty(); }));
    QCOMPARE(ended.first().at(0).toBool(), true);
    // The complete slow body is 300 bytes, ten digits repeated thirty times.
    QCOMPARE(readFile(target), QByteArray("0123456789").repeated(30));
    // More than ten ticks show that the event loop kept turning; the next check also rules out a
    // single long stall of 2 s between them. Both print the measured number when they fail.
    QVERIFY2(watch.ticks() > 10, QByteArray::number(watch.ticks()));
    QVERIFY2(watch.longestGapMs() < 2000, QByteArray::number(watch.longestGapMs()));
    QVERIFY(watch.neverNested());
    QFile::remove(target);
}

void TestFileDownloader::fetchTellsItsEndOnce()
{
    HttpTestServer server;
    QVERIFY(server.isRunning());
    QVERIFY(server.put("index.txt", "index"));
    const QString target = m_local.filePath("fetched.txt");
    QObject context;
    // All three fetches below append to this one list, so an extra call from any of them shows up
    // in its size.
    QList<bool> ends;
    FileDownloader::fetch(QUrl(server.url() + "index.txt"), QUrl::fromLocalFile(target), 1000, &context,
                          [&ends](bool received) { ends << received; });
    QTRY_COMPARE_WITH_TIMEOUT(ends, QList<bool> { true }, 60000);
    QCOMPARE(readFile(target), QByteArray("index"));
    // A target that cannot be written is told as a failed end too, after the call.
    FileDownloader::fetch(QUrl(server.url() + "index.txt"), QUrl::fromLocalFile(target + "/below"), 1000, &context,
                          [&ends](bool received) { ends << received; });
    // Still one entry directly after the call: the failure is not told from inside fetch(), and
    // only the event loop run by the next line brings it.
    QCOMPARE(ends.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(ends, (QList<bool> { true, false }), 60000);
    // Gone with its context: no call afterwards, and the downloader goes too.
    {
        QObject shortLived;
        FileDownloader::fetch(QUrl(server.url() + "index.txt"), QUrl::fromLocalFile(m_local.filePath("never.txt")),
                              1000, &shortLived, [&ends](bool received) { ends << received; });
        // The downloader is a child of the context object, which is why it is destroyed with
        // shortLived at the end of this block.
        QCOMPARE(shortLived.findChildren<FileDownloader*>().size(), 1);
    }
    QCOMPARE(ends.size(), 2);
    QVERIFY(!QFile::exists(m_local.filePath("never.txt")));
    // The downloaders of the finished fetches need not be gone at the moment their end is told, so
    // the check polls until the context has none left.
    QTRY_COMPARE_WITH_TIMEOUT(context.findChildren<FileDownloader*>().size(), 0, 60000);
    QFile::remove(target);
}

void TestFileDownloader::encodedBodyRefused()
{
    // An update server that answers gzip-encoded though the request asked for no coding: refused as
    // the answer's head comes, before anything is inflated, and the earlier file stays.
    constexpr qint64 bound = 3 << 20;
    CannedHttpServer server(encodedResponse("gzip", gzipBomb(1024)));
    const QString target = m_local.filePath("encoded.bin");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier content");
    }
    FileDownloader downloader;
    downloader.setMaxBytes(bound);
    LogCapture log;
    // The process's peak memory may stem from an earlier test. Only when it could be reset does
    // the growth measured below belong to this download, so the memory check depends on this flag.
    const bool peakReset = resetPeakResident();
    const qint64 before = peakResidentBytes();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!downloadAndWait(downloader, QUrl(QStringLiteral("http://127.0.0.1:%1/update.zip").arg(server.serverPort())),
                             QUrl::fromLocalFile(target)));
    const qint64 grown = peakResidentBytes() - before;
    qInfo("refused after %lld ms, peak resident memory grew by %lld KiB", clock.elapsed(), grown >> 10);
    QCOMPARE(server.requests().size(), 1);
    // The request must ask for the body without any coding, which makes the gzip answer one that
    // was not asked for.
    QCOMPARE(CannedHttpServer::header(server.requests().first(), "Accept-Encoding"), QByteArray("identity"));
    QCOMPARE(log.count("the answer came encoded (gzip)"), 1);
    // Ending in under half the transfer time-out shows that the refusal ended the download, not
    // the time-out.
    QVERIFY(clock.elapsed() < FileDownloader::TransferTimeoutMs / 2);
    // The allowance is the 3 MiB bound plus 16 MiB for everything else the process takes
    // meanwhile, 19 MiB in all.
    if (peakReset)
        QVERIFY2(grown < bound + (16 << 20), qPrintable(QString::number(grown)));
    QCOMPARE(readFile(target), QByteArray("earlier content"));
    QCOMPARE(QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "encoded.bin" });
    QFile::remove(target);
}

void TestFileDownloader::tricklingBodyEndsAtItsDeadline()
{
    // A byte every 300 ms keeps the idle time-out away; the bound's deadline ends the transfer.
    HttpTestServer server(HttpTestServer::Faulty);
    QVERIFY(server.isRunning());
    const QString target = m_local.filePath("trickle.bin");
    FileDownloader downloader;
    // At a byte every 300 ms only about six or seven bytes arrive within 2 s, far below 1000, so
    // the size limit cannot be what ends this transfer.
    downloader.setMaxBytes(1000);
    // The 1000 ms are longer than the 300 ms between two bytes, so the idle time-out does not
    // strike. With this time-out and the bound of 1000 bytes the deadline comes to the 2 s named
    // in the log line below.
    downloader.setTransferTimeout(1000);
    LogCapture log;
    QSignalSpy ended(&downloader, &FileDownloader::ended);
    QVERIFY(downloader.download(QUrl(server.url() + "trickle/update.zip"), QUrl::fromLocalFile(target)));
    QVERIFY(ended.wait(20000));
    QCOMPARE(ended.first().at(0).toBool(), false);
    // ended(false) alone would fit other failures too; the log line proves that the deadline was
    // the cause.
    QCOMPARE(log.count("the transfer did not end within its deadline of 2 s"), 1);
    QVERIFY(!QFile::exists(target));
    QCOMPARE(QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The names must match those passed to ChildJob::run(), which starts the function listed under
// them in a child process. The parentheses around the map keep the preprocessor from splitting it
// into several macro arguments at its commas.
VN_TEST_MAIN_WITH_JOBS(TestFileDownloader,
                       (QMap<QString, ChildJob::Job> { { "download-under-limit", downloadUnderFileSizeLimit },
                                                        { "download-interrupted-by-exit", downloadInterruptedByExit } }))
#include "tst_filedownloader.moc"
