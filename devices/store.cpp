/*
 * Writes link traffic to raw log files, one record per chunk, through a single store made on first
 * demand. logTraffic() is the main way in: it builds the record once, asks the store for the
 * streams that are switched on and writes to them. open() keeps the streams in one map per kind,
 * so a file stays open until close() or the end of the store. The mutex guards the pointer to the
 * store, while the maps have no lock of their own: calls that use them must be serialised by the
 * caller.
 */
#include "store.h"

#include "commlogfile.h"
#include "helper.h"
#include "logcategories.h"

#include <QDataStream>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex g_storeMutex;
Store* g_store = nullptr;

constexpr char kRecordSeparator[] = "||||";
// 1024 * 1024 MiB is 2^40 bytes, so the largest limit still fits easily into the qint64 it is
// converted to.
constexpr int MaxLimitMiB = 1024 * 1024;

// The bytes of a record: the chunk as it is, then the separator.
QByteArray recordOf(const QByteArray& data)
{
    // sizeof counts the closing zero: 5 - 1 = 4, so a chunk of 10 bytes becomes a record of 14.
    constexpr int separatorSize = int(sizeof(kRecordSeparator) - 1);
    QByteArray record;
    record.reserve(data.size() + separatorSize);
    record.append(data).append(kRecordSeparator, separatorSize);
    return record;
}

// The log files are unbuffered: a record with its separator is one write, never half of one.
void writeWhole(QDataStream* stream, const QByteArray& record)
{
    if (!stream)
        return;
    auto* file = qobject_cast<CommLogFile*>(stream->device());
    // When no room can be made the whole record is dropped. A device of another type is written to
    // without a limit check.
    if (file && !file->makeRoom(record.size()))
        return;
    stream->writeRawData(record.constData(), record.size());
}

}

Store::CommLogSwitches Store::CommLogSwitches::fromSettings()
{
    const auto read = [](const char* key) {
        const QVariant value = Helper::instance().getSetting(QLatin1String(key));
        // A key that was never set counts as switched on.
        return value.isValid() ? value.toBool() : true;
    };
    return { read("Logging/WriteCommLog"), read("Logging/WriteInCommLog"),
             read("Logging/WriteOutCommLog") };
}

Store* Store::instance()
{
    QMutexLocker lock(&g_storeMutex);
    // Made under the lock, so that two threads asking first at the same time get the same store.
    if (!g_store)
        g_store = new Store;
    return g_store;
}

void Store::drop()
{
    Store* store = nullptr;
    {
        QMutexLocker lock(&g_storeMutex);
        store = g_store;
        g_store = nullptr;
    }
    // Deleted after the lock is released: the destructor takes the same mutex, which is not
    // recursive, and would wait for itself.
    delete store;
}

Store::Store(QObject* parent)
    : QObject(parent)
{
    // Read once per store: a changed limit takes effect only on a store made after drop().
    const QVariant setting = Helper::instance().getSetting(QStringLiteral("Logging/CommLogLimitMiB"));
    if (!setting.isValid())
        return;
    bool ok = false;
    const int mib = setting.toInt(&ok);
    if (ok && mib > 0 && mib <= MaxLimitMiB)
        m_limit = qint64(mib) * 1024 * 1024;
    else
        qCWarning(vnData) << "Logging/CommLogLimitMiB is not a size in MiB from 1 to" << MaxLimitMiB
                          << ":" << setting << "- the limit stays" << DefaultLimitMiB << "MiB";
}

Store::~Store()
{
    qCDebug(vnData) << "In Store destructor.";
    for (auto* logs : { &m_combinedLogs, &m_outLogs, &m_inLogs }) {
        // closeLog() takes entries out of the map, so the loop runs over a copy of the keys.
        const QStringList identifiers = logs->keys();
        for (const QString& identifier : identifiers)
            closeLog(*logs, identifier);
    }
    {
        QMutexLocker lock(&g_storeMutex);
        // After drop() the pointer is null or already names a newer store, which must be left
        // alone.
        if (g_store == this)
            g_store = nullptr;
    }
    qCDebug(vnData) << "Store destructor done.";
}

QDataStream* Store::combinedLog(const QString& identifier)
{
    return open(m_combinedLogs, identifier, "CommLog ");
}

QDataStream* Store::inLog(const QString& identifier)
{
    return open(m_inLogs, identifier, "CommLogIn ");
}

QDataStream* Store::outLog(const QString& identifier)
{
    return open(m_outLogs, identifier, "CommLogOut ");
}

QDataStream* Store::open(QMap<QString, QDataStream*>& logs, const QString& identifier,
                         const char* prefix)
{
    QDataStream* stream = logs.value(identifier);
    if (stream)
        return stream;
    // Without a session there is no storage root: never log below the filesystem root.
    const QString base = Helper::instance().getBasePath();
    if (base.isEmpty()) {
        qCDebug(vnData) << "No storage root, comm log skipped for" << identifier;
        return nullptr;
    }
    const QString folder = base + QStringLiteral("commlogs/");
    Helper::instance().AssureDirectoryExists(folder);
    const QString path = folder + QLatin1String(prefix) + Helper::sanitizeName(identifier)
        + QStringLiteral(".dat");
    auto* file = new CommLogFile(path, m_limit);
    // Emptied at the first use in a run, appended to when a link of the run comes back.
    if (!file->openLog(m_openedPaths.contains(path))) {
        qCDebug(vnData) << "Could not open comm log file, abort" << file->fileName()
                        << file->errorString();
        delete file;
        return nullptr;
    }
    // Noted only after a successful open, so a file that failed to open still counts as unused and
    // is emptied when it first opens.
    m_openedPaths.insert(path);
    stream = new QDataStream(file);
    stream->setVersion(QDataStream::Qt_5_12);
    stream->setByteOrder(QDataStream::BigEndian);
    logs.insert(identifier, stream);
    return stream;
}

void Store::closeLog(QMap<QString, QDataStream*>& logs, const QString& identifier)
{
    QDataStream* stream = logs.take(identifier);
    if (!stream)
        return;
    // The stream does not own a device given to its constructor. Fetch it while the stream exists,
    // then delete the stream before the file it points to.
    QIODevice* file = stream->device();
    delete stream;
    delete file;
}

void Store::close(const QString& identifier)
{
    for (auto* logs : { &m_combinedLogs, &m_outLogs, &m_inLogs })
        closeLog(*logs, identifier);
}

void Store::closeIfOpen(const QString& identifier)
{
    // Held until close() returns, so that drop() cannot delete the store meanwhile.
    QMutexLocker lock(&g_storeMutex);
    if (g_store)
        g_store->close(identifier);
}

void Store::writeRecord(QDataStream* stream, const QByteArray& data)
{
    if (stream)
        writeWhole(stream, recordOf(data));
}

void Store::logTraffic(const QString& identifier, const QByteArray& bytes, bool received,
                       const CommLogSwitches& switches)
{
    const bool direction = received ? switches.in : switches.out;
    // Leaves before instance(), so that no store is made when nothing would be written.
    if (!switches.combined && !direction)
        return;
    Store* store = instance();
    const QByteArray record = recordOf(bytes);
    if (switches.combined)
        writeWhole(store->combinedLog(identifier), record);
    if (direction)
        writeWhole(received ? store->inLog(identifier) : store->outLog(identifier), record);
}
