// Stand-in of the external updater program that a host-software update brings along, for the tests
// of the host's hand-over. It takes no arguments. The environment gives the mode in
// VARNEL_UPDATER_MODE, the file for its report in VARNEL_UPDATER_REPORT and the host's process id in
// VARNEL_UPDATER_HOST_PID.
//   normal:        says it is connected ({2: true}), waits for the host's paths (keys 0, 1, 4, 5),
//                  writes them to the report as JSON, then lets the host quit ({2: true, 3: true}).
//   quit-at-once:  says connected and may-quit in its first write.
//   never-connect: creates nothing and waits.
//   never-quit:    connects and reports, but never lets the host quit.
// It stays until the host process is gone, 30 s at most. Both segments hold a QMap<qint16,
// QVariant> in the data-stream form of Qt 5.12.
#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSharedMemory>
#include <QThread>
#include <QVariant>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

using Map = QMap<qint16, QVariant>;
constexpr int kMostMs = 30000;

bool hostAlive()
{
    const qint64 pid = qEnvironmentVariable("VARNEL_UPDATER_HOST_PID").toLongLong();
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

void write(QSharedMemory& segment, const Map& map)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_12);
    out << map;
    segment.lock();
    std::memset(segment.data(), 0, size_t(segment.size()));
    std::memcpy(segment.data(), bytes.constData(), size_t(qMin(bytes.size(), segment.size())));
    segment.unlock();
}

Map read(const QString& key)
{
    QSharedMemory segment(key);
    if (!segment.attach(QSharedMemory::ReadOnly))
        return {};
    segment.lock();
    const QByteArray bytes(static_cast<const char*>(segment.constData()), segment.size());
    segment.unlock();
    segment.detach();
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_12);
    Map map;
    in >> map;
    return in.status() == QDataStream::Ok ? map : Map();
}

void waitForHostToGo(const QElapsedTimer& clock)
{
    while (hostAlive() && clock.elapsed() < kMostMs)
        QThread::msleep(100);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = qEnvironmentVariable("VARNEL_UPDATER_MODE", QStringLiteral("normal"));
    QElapsedTimer clock;
    clock.start();
    if (mode == QLatin1String("never-connect")) {
        waitForHostToGo(clock);
        return 0;
    }
    QSharedMemory toHost(QStringLiteral("UpdaterToHost"));
    if (!toHost.create(4096) && !toHost.attach())
        return 2;
    const bool quitAtOnce = mode == QLatin1String("quit-at-once");
    write(toHost, quitAtOnce ? Map{ { 2, true }, { 3, true } } : Map{ { 2, true } });

    Map paths;
    while (clock.elapsed() < kMostMs) {
        paths = read(QStringLiteral("HostToUpdater"));
        if (paths.contains(0) && paths.contains(1) && paths.contains(4) && paths.contains(5))
            break;
        QThread::msleep(200);
    }
    QJsonObject report;
    for (auto it = paths.cbegin(); it != paths.cend(); ++it)
        report.insert(QString::number(it.key()), QJsonValue::fromVariant(it.value()));
    QFile file(qEnvironmentVariable("VARNEL_UPDATER_REPORT"));
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(report).toJson());
    file.close();
    if (mode != QLatin1String("never-quit"))
        write(toHost, Map{ { 2, true }, { 3, true } });
    waitForHostToGo(clock);
    return 0;
}
