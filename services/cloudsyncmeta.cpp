#include "cloudsyncmeta.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

CloudSyncMeta CloudSyncMeta::parse(const QByteArray& bytes, QString* error)
{
    CloudSyncMeta meta;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                   : QStringLiteral("not a JSON object");
        return meta;
    }
    const QJsonObject object = document.object();
    meta.parsed = true;
    meta.id = object.value(QStringLiteral("Id")).toString().toULongLong(nullptr, 16);
    meta.changeSeconds = object.value(QStringLiteral("LocalChangeTime")).toString().toULongLong(nullptr, 10);
    meta.state = quint8(object.value(QStringLiteral("State")).toString().toUShort(nullptr, 10) & 0xFF);
    return meta;
}

CloudSyncMeta CloudSyncMeta::read(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return CloudSyncMeta();
    }
    if (file.size() > MaxBytes) {
        if (error)
            *error = QStringLiteral("larger than %1 bytes").arg(MaxBytes);
        return CloudSyncMeta();
    }
    return parse(file.read(MaxBytes), error);
}
