/*
 * Reads the plot presets from the compiled-in resources and returns them as a list for QML.
 */
#include "plotpresets.h"

#include "qmlresources.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

QString PlotPresets::resourcePath()
{
    return QStringLiteral(":/qml/Screens/Plotters/plotpresets.json");
}

QVariantList PlotPresets::load()
{
    // Without the registration the resource path could not be opened, whoever calls first.
    ensureQmlResources();
    QFile file(resourcePath());
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "The plot presets cannot be read:" << file.errorString();
        return {};
    }
    QJsonParseError error;
    const QJsonDocument table = QJsonDocument::fromJson(file.readAll(), &error);
    // False for text that does not parse and also for valid JSON whose top level is an object.
    if (!table.isArray()) {
        qCritical().noquote() << "The plot presets are no table:" << error.errorString();
        return {};
    }
    return table.array().toVariantList();
}
