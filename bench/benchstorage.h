#pragma once
// A private storage root and settings file for one benchmark run: HOME and XDG_CONFIG_HOME point
// into a temporary folder, whose Storage/ is the selected session (ORVIK edition).
#include "helper.h"

#include <QDir>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

struct BenchStorage
{
    // `subFolder` (for example "Data") is created below the storage root.
    explicit BenchStorage(const QString& subFolder = QString())
    {
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path() + "/config");
        Helper::instance().setSettingsScope("VarnelBench", "VarnelBench");
        root = dir.path() + "/Storage/";
        QDir().mkpath(root + subFolder);
        Helper::instance().setSetting("sessions", QStringList { QUrl::fromLocalFile(root).toString() });
        Helper::instance().setSetting("selectedSession", 0);
        Helper::instance().setSetting("selectedApp", 0);
    }

    QTemporaryDir dir;
    QString root;
};
