// Messages per second through the message handler with the log files on, against plain QFile
// writes of the same lines and against reading the two flags from the settings at every message.
#include "helper.h"
#include "logcategories.h"
#include "logginghelper.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

namespace {
const QString kLine = QStringLiteral("Uploaded page 1234 of sensor 5233b: 2048 bytes");

// The same work as the handler for a vn.Upload line: two files, one line each, flushed.
void BM_QFileBaseline(benchmark::State& state)
{
    QTemporaryDir dir;
    QFile first(dir.filePath("a.log"));
    QFile second(dir.filePath("b.log"));
    first.open(QIODevice::WriteOnly);
    second.open(QIODevice::WriteOnly);
    QTextStream a(&first);
    QTextStream b(&second);
    for (auto _ : state) {
        a << kLine << "\r\n";
        a.flush();
        b << kLine << "\r\n";
        b.flush();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Handler(benchmark::State& state)
{
    for (auto _ : state)
        qCWarning(vnUpload).noquote() << kLine;
    state.SetItemsProcessed(state.iterations());
}

// What reading both flags from the settings file at every message would add.
void BM_HandlerWithSettingsReads(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(Helper::instance().getSetting("Logging/WriteApplicationLog").toBool());
        benchmark::DoNotOptimize(Helper::instance().getSetting("Logging/WriteLogToStdOut").toBool());
        qCWarning(vnUpload).noquote() << kLine;
    }
    state.SetItemsProcessed(state.iterations());
}
}

BENCHMARK(BM_QFileBaseline);
BENCHMARK(BM_Handler);
BENCHMARK(BM_HandlerWithSettingsReads);

int main(int argc, char** argv)
{
    QTemporaryDir home;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.filePath("config"));
    QCoreApplication app(argc, argv);
    Helper::instance().setSettingsScope("Varnel", "Varnel");
    Helper::instance().setSetting("sessions", QUrl::fromLocalFile(home.filePath("Storage")).toString());
    Helper::instance().setSetting("selectedSession", 0);
    Helper::instance().setSetting("Logging/WriteApplicationLog", true);
    Helper::instance().setSetting("Logging/WriteLogToStdOut", false);
    QDir::setCurrent(home.path());
    LoggingHelper::instance().openLogFiles();
    qInstallMessageHandler(forwardLogMessage);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    qInstallMessageHandler(nullptr);
    return 0;
}
