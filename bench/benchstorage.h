#pragma once
// A private storage root and settings file for one benchmark run: HOME and XDG_CONFIG_HOME point
// into a temporary folder, whose Storage/ is the selected session (ORVIK edition).
#include "helper.h"
#include "track.h"

#include <QDir>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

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

// The storage root the benchmarks of one program share, made on first use.
inline BenchStorage& benchSession()
{
    static BenchStorage session;
    return session;
}

// A new track of that id of the measurement and sensor, stored in the shared root.
inline std::unique_ptr<Track> newBenchTrack(uint trackId, quint64 measurementId, quint64 serial)
{
    benchSession();
    std::unique_ptr<Track> track(Track::createFromId(trackId));
    track->setMeasurementId(measurementId);
    track->setDeviceSerial(serial);
    return track;
}
