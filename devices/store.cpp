#include "store.h"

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

}

Store* Store::instance()
{
    QMutexLocker lock(&g_storeMutex);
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
    delete store;
}

Store::Store(QObject* parent)
    : QObject(parent)
{
}

Store::~Store()
{
    qCDebug(vnData) << "In Store destructor.";
    for (auto* logs : { &m_combinedLogs, &m_outLogs, &m_inLogs }) {
        for (QDataStream* stream : qAsConst(*logs)) {
            QIODevice* file = stream->device();
            delete stream;
            delete file;
        }
        logs->clear();
    }
    {
        QMutexLocker lock(&g_storeMutex);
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
    auto* file = new QFile(folder + QLatin1String(prefix) + Helper::sanitizeName(identifier)
                           + QStringLiteral(".dat"));
    // Emptied at the first use in a run; unbuffered, so a crash loses nothing already logged.
    if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qCDebug(vnData) << "Could not open comm log file, abort" << file->fileName()
                        << file->errorString();
        delete file;
        return nullptr;
    }
    stream = new QDataStream(file);
    stream->setVersion(QDataStream::Qt_5_12);
    stream->setByteOrder(QDataStream::BigEndian);
    logs.insert(identifier, stream);
    return stream;
}

void Store::writeRecord(QDataStream* stream, const QByteArray& data)
{
    if (!stream)
        return;
    stream->writeRawData(data.constData(), data.size());
    stream->writeRawData(kRecordSeparator, int(sizeof(kRecordSeparator) - 1));
}
