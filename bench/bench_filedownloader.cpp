// The file downloader fetching a 100 MB file from python3's http.server on loopback into a file,
// against a bare QNetworkAccessManager GET of the same file into memory in the same run.
#include "filedownloader.h"
#include "httptestserver.h"
#include "patternfile.h"
#include "qtbenchmain.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// Counted in decimal megabytes, 100,000,000 bytes, to match the division by 1e6 in printSummary.
constexpr qint64 kFileBytes = 100LL * 1000 * 1000;

// One server and one 100 MB file for both benchmarks.
struct Served
{
    // The server member is constructed before this body runs, so its folder already exists when
    // the file is written into it.
    Served() { writePatternFile(server.folder() + QStringLiteral("/big.bin"), kFileBytes); }
    QUrl url() const { return QUrl(server.url() + QStringLiteral("big.bin")); }
    QString target() const { return local.filePath(QStringLiteral("target.bin")); }

    HttpTestServer server;
    QTemporaryDir local;
};

Served& served()
{
    // Built on the first call. Both benchmarks make that call in their isRunning check, so
    // starting the server and writing the file stay outside the timed loop.
    static Served s;
    return s;
}

void BM_FileDownloader(benchmark::State& state)
{
    if (!served().server.isRunning()) {
        state.SkipWithError("no HTTP server");
        return;
    }
    FileDownloader downloader;
    bool received = false;
    QEventLoop loop;
    // The loop is the connection's context object and is destroyed before received, so the lambda
    // can't write to a flag that has gone out of scope.
    QObject::connect(&downloader, &FileDownloader::ended, &loop, [&](bool ok) {
        received = ok;
        loop.quit();
    });
    for (auto _ : state) {
        // Cleared on each pass, so an earlier success can't hide a download that fails or doesn't
        // start.
        received = false;
        if (downloader.download(served().url(), QUrl::fromLocalFile(served().target())))
            loop.exec();
        if (!received || QFileInfo(served().target()).size() != kFileBytes)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
// The thread mostly waits in an event loop, so wall time is the meaningful clock. Iterations(3)
// and UseRealTime also become part of the benchmark's name, which printSummary looks up.
BENCHMARK(BM_FileDownloader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BareGetIntoMemory(benchmark::State& state)
{
    if (!served().server.isRunning()) {
        state.SkipWithError("no HTTP server");
        return;
    }
    QNetworkAccessManager manager;
    for (auto _ : state) {
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(served().url())));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that has already finished won't emit finished again, so entering the loop then
        // would wait forever.
        if (!reply->isFinished())
            loop.exec();
        const QByteArray body = reply->readAll();
        if (reply->error() != QNetworkReply::NoError || body.size() != kFileBytes)
            state.SkipWithError("GET failed");
        benchmark::DoNotOptimize(body.constData());
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_BareGetIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void printSummary(const RatioReporter::Rates& rates)
{
    // These keys must follow the registrations: another iteration count or clock changes the name
    // and the lookup no longer matches. The check for positive rates also keeps the ratio from
    // dividing by zero.
    const double downloader = rates["BM_FileDownloader/iterations:3/real_time"];
    const double bare = rates["BM_BareGetIntoMemory/iterations:3/real_time"];
    if (downloader > 0 && bare > 0)
        std::printf("100 MB download into a file (goal >= 0.8x a bare GET into memory): %.1f MB/s, bare %.1f MB/s, "
                    "%.2fx\n",
                    downloader / 1e6, bare / 1e6, downloader / bare);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary, "bytes_per_second");
}
