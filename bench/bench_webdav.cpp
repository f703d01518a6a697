// The WebDAV client and its listings: a 10,000-entry answer parsed and sorted against the XML
// reader alone on the same body, and 100 MB PUT and GET against lighttpd, each against a bare
// QNetworkAccessManager doing the same transfer in the same run.
#include "patternfile.h"
#include "qtbenchmain.h"
#include "webdavclient.h"
#include "webdavdirparser.h"
#include "webdavtestserver.h"

#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// Measures two things in pairs, each against a plainer way of doing the same work. The listing
// pair runs WebdavDirParser and QDomDocument over one shared body of generated XML. The transfer
// pairs move a 100 MB file with WebdavClient and with a bare QNetworkAccessManager, all against
// the one server held by transfers(), and block in waitFor() until each reply has finished.
// printSummary() turns the collected rates into ratios.
constexpr int kEntries = 10000;
constexpr qint64 kFileBytes = 100LL * 1000 * 1000;

QByteArray listingBody()
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\" "
                      "xmlns:ns0=\"urn:uuid:c2f41010-65b3-11d1-a29f-00aa00c14882/\">";
    for (int i = 0; i < kEntries; ++i) {
        // The multiplier scatters the names so that the entries do not arrive in order and the
        // sort has work to do. Entry 0 is 0.json and entry 1 is 9e3779b1.zip; from entry 26 on the
        // product passes the modulus and wraps, which keeps names to nine hex digits.
        const QByteArray name = QByteArray::number(quint64(i) * 2654435761ULL % 0xFFFFFFFFFULL, 16)
                                + (i % 2 ? ".zip" : ".json");
        body += "<D:response><D:href>/remote.php/webdav/s/Data/" + name + "</D:href><D:propstat><D:prop>"
                "<D:getlastmodified ns0:dt=\"dateTime.rfc1123\">Sun, 13 Dec 2026 12:05:20 GMT</D:getlastmodified>"
                "<D:getcontentlength>" + QByteArray::number(1000 + i) + "</D:getcontentlength><D:resourcetype/>"
                "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    }
    return body + "</D:multistatus>";
}

const QByteArray& body()
{
    // Built once, on the first call, so both listing benchmarks read the same bytes.
    static const QByteArray bytes = listingBody();
    return bytes;
}

void BM_ParseListing(benchmark::State& state)
{
    for (auto _ : state) {
        // The path given here is the folder part of each href in listingBody(); the two have to
        // change together.
        const QList<WebdavEntry> entries
                = WebdavDirParser::parseMultistatus(body(), QStringLiteral("/remote.php/webdav/s/Data/"), 18);
        if (entries.size() != kEntries)
            state.SkipWithError("wrong entry count");
        benchmark::DoNotOptimize(entries.size());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ParseListing)->Unit(benchmark::kMillisecond);

void BM_DomSetContent(benchmark::State& state)
{
    for (auto _ : state) {
        QDomDocument document;
        // The second argument turns on namespace processing, so the D: and ns0: prefixes are
        // resolved. The tree is also torn down within the timed pass.
        document.setContent(body(), true);
        benchmark::DoNotOptimize(document);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_DomSetContent)->Unit(benchmark::kMillisecond);

// One server and one 100 MB source file for all transfer benchmarks.
struct Transfers
{
    Transfers()
    {
        writePatternFile(source(), kFileBytes);
        // The copy in the server's folder is what the GET benchmarks fetch; the local source is
        // what the PUT benchmarks send.
        QFile::copy(source(), server.storeFolder() + QStringLiteral("/big.bin"));
    }
    QString source() const { return local.filePath(QStringLiteral("source.bin")); }
    QString target() const { return local.filePath(QStringLiteral("target.bin")); }
    // Used by the bare transfers, which carry the login in the URL. The name is appended to a path
    // that ends in a slash, so it must not start with one, unlike the paths given to WebdavClient.
    QUrl url(const QString& name) const
    {
        QUrl url(QStringLiteral("http://127.0.0.1/remote.php/webdav/") + name);
        url.setPort(server.port());
        url.setUserName(server.user());
        url.setPassword(server.password());
        return url;
    }

    // Declared before the server, so it is built first and removed last; the constructor body can
    // rely on both.
    QTemporaryDir local;
    WebdavTestServer server;
};

Transfers& transfers()
{
    // Created on first use, so a run limited to the listing benchmarks starts no server and writes
    // no 100 MB file.
    static Transfers t;
    return t;
}

// Leaves the reply to the caller and does not delete it.
bool waitFor(QNetworkReply* reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again, so entering the loop then
    // would hang.
    if (!reply->isFinished())
        loop.exec();
    return reply->error() == QNetworkReply::NoError;
}

void configure(WebdavClient* client)
{
    // Called before the timed loop, so in the client benchmarks the server and source file are
    // ready when the clock starts.
    const Transfers& t = transfers();
    client->configureConnection(WebdavClient::HTTP, QStringLiteral("127.0.0.1"), WebdavTestServer::rootPath(),
                                t.server.user(), t.server.password(), t.server.port(), QString(), QString());
}

void BM_WebdavPut(benchmark::State& state)
{
    WebdavClient client;
    configure(&client);
    for (auto _ : state) {
        // Opened anew in each pass so that the upload starts at byte 0. It has to stay open until
        // the reply is finished, which waitFor() ensures.
        QFile file(transfers().source());
        file.open(QIODevice::ReadOnly);
        if (!waitFor(client.putFile(QStringLiteral("/put.bin"), &file)))
            state.SkipWithError("PUT failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_WebdavPut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BarePut(benchmark::State& state)
{
    // Kept across the passes, as the client is in BM_WebdavPut, so both can reuse a connection.
    QNetworkAccessManager manager;
    for (auto _ : state) {
        QFile file(transfers().source());
        file.open(QIODevice::ReadOnly);
        // Declared after the file, so the reply is destroyed before the device it reads from.
        std::unique_ptr<QNetworkReply> reply(manager.put(QNetworkRequest(transfers().url(QStringLiteral("bare.bin"))), &file));
        if (!waitFor(reply.get()))
            state.SkipWithError("PUT failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_BarePut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WebdavGet(benchmark::State& state)
{
    WebdavClient client;
    configure(&client);
    for (auto _ : state) {
        QSaveFile file(transfers().target());
        file.open(QIODevice::WriteOnly);
        // A QSaveFile puts its data under the target name only on commit(). Nothing here calls it,
        // so the size check counts on the client having done so by the time the reply finishes.
        if (!waitFor(client.getFile(QStringLiteral("/big.bin"), &file)) || QFileInfo(transfers().target()).size() != kFileBytes)
            state.SkipWithError("GET failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_WebdavGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BareGet(benchmark::State& state)
{
    QNetworkAccessManager manager;
    for (auto _ : state) {
        QSaveFile file(transfers().target());
        file.open(QIODevice::WriteOnly);
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(transfers().url(QStringLiteral("big.bin")))));
        // Writes data out as it arrives, so the reply does not have to hold the whole 100 MB in
        // memory.
        QObject::connect(reply.get(), &QNetworkReply::readyRead, [&file, &reply] { file.write(reply->readAll()); });
        if (!waitFor(reply.get()))
            state.SkipWithError("GET failed");
        // Takes whatever is still buffered after the last readyRead; commit() must come after it
        // to put the complete file in place.
        file.write(reply->readAll());
        file.commit();
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_BareGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void printSummary(const RatioReporter::Rates& rates)
{
    // The listing benchmarks are registered without fixed iterations or real time, so their keys
    // have no suffix.
    const double parse = rates["BM_ParseListing"];
    const double dom = rates["BM_DomSetContent"];
    if (parse > 0 && dom > 0)
        // A ratio: the rate of both follows the machine's load (the reader alone 46,000-83,000 entries/s).
        std::printf("listing parsed and sorted (goal >= 0.3x the XML reader alone): %.0f entries/s, %.2fx; "
                    "a store of 10,000 measurements (20,000 entries) listed in %.2f s\n",
                    parse, parse / dom, 20000.0 / parse);
    // These keys include the iteration count: changing Iterations(3) above means changing them
    // too. The rates are bytes per second, and dividing by 1e6 gives decimal megabytes, in line
    // with kFileBytes.
    const double put = rates["BM_WebdavPut/iterations:3/real_time"];
    const double barePut = rates["BM_BarePut/iterations:3/real_time"];
    const double get = rates["BM_WebdavGet/iterations:3/real_time"];
    const double bareGet = rates["BM_BareGet/iterations:3/real_time"];
    if (put > 0 && barePut > 0)
        std::printf("100 MB PUT (goal >= 0.5x bare): %.1f MB/s, bare %.1f MB/s, %.2fx\n", put / 1e6, barePut / 1e6, put / barePut);
    if (get > 0 && bareGet > 0)
        std::printf("100 MB GET (goal >= 0.5x bare): %.1f MB/s, bare %.1f MB/s, %.2fx\n", get / 1e6, bareGet / 1e6, get / bareGet);
}

}

int main(int argc, char** argv)
{
    // The listing benchmarks set items and the transfers set bytes, so both rate names are passed
    // on.
    return runQtBenchmarks(argc, argv, printSummary, std::vector<std::string> { "items_per_second", "bytes_per_second" });
}
