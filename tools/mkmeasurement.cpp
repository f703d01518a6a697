// Writes a measurement with deterministic samples into a storage root through the storage classes:
// a given number of sensors, scalar tracks per sensor and samples per track. Used to make large
// measurements for benchmarks and tests, and to give a new user something to look at.
#include "helper.h"
#include "measurement.h"
#include "track.h"
#include "tracklist.h"
#include "tracktypeinfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <cstdio>

namespace {

constexpr quint16 kSamplingRate = 100;
constexpr quint64 kFirstSerial = 0xbe00;
// Scalar tracks of the catalogue, taken in this order.
const QList<quint16> kCandidateTracks{272, 273, 274, 288, 289, 290, 304, 305, 306, 336, 337, 338};

double sampleValue(int sensor, int track, quint32 n)
{
    return double((n * 7u + quint32(track) * 131u + quint32(sensor) * 977u) % 2000u) * 0.5 - 500.0;
}

QList<quint16> scalarTracks(int count)
{
    QList<quint16> ids;
    for (quint16 id : kCandidateTracks) {
        if (ids.size() < count && trackTypeInfo(id).sampleKind == TrackTypeInfo::ScalarSamples)
            ids.append(id);
    }
    return ids;
}

int fail(const QString& text)
{
    QTextStream(stderr) << "varnel-mkmeasurement: " << text << '\n';
    return 1;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnel-mkmeasurement"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"root", "Storage root to write into (created when missing).", "folder"});
    parser.addOption({"sensors", "Number of sensors (1-64).", "n", "1"});
    parser.addOption({"tracks", "Scalar tracks per sensor (1-12).", "n", "1"});
    parser.addOption({"samples", "Samples per track (1-50000000).", "n", "1000"});
    parser.addOption({"id", "Measurement id in hexadecimal (not 0).", "hex", "5eed"});
    parser.addOption({"type", "Measurement type: the edition that lists it.", "n", "0"});
    parser.addOption({"label", "Label text.", "text", "Generated measurement"});
    parser.addOption({"start", "Start time, ISO 8601.", "time", "2026-01-01T10:00:00"});
    parser.addOption({"verbose", "Keep the storage classes' debug log."});
    parser.process(app);
    if (!parser.isSet("verbose"))
        QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\ndefault.debug=false"));

    bool ok[5] = {};
    const int sensors = parser.value("sensors").toInt(&ok[0]);
    const int tracks = parser.value("tracks").toInt(&ok[1]);
    const qint64 samples = parser.value("samples").toLongLong(&ok[2]);
    const quint64 id = Helper::hexToQuint64(parser.value("id"), &ok[3]);
    const int type = parser.value("type").toInt(&ok[4]);
    const QDateTime start = QDateTime::fromString(parser.value("start"), Qt::ISODate);
    if (!parser.isSet("root"))
        return fail("--root is required");
    if (!ok[0] || sensors < 1 || sensors > 64)
        return fail("--sensors must be 1 to 64");
    if (!ok[1] || tracks < 1 || tracks > kCandidateTracks.size())
        return fail("--tracks must be 1 to 12");
    if (!ok[2] || samples < 1 || samples > 50000000)
        return fail("--samples must be 1 to 50000000");
    if (!ok[3] || id == 0)
        return fail("--id must be a non-zero hexadecimal number");
    if (!ok[4] || !start.isValid())
        return fail("--type must be a number and --start an ISO 8601 time");
    const QList<quint16> trackIds = scalarTracks(tracks);
    if (trackIds.size() < tracks)
        return fail("not enough scalar tracks in the catalogue");

    QString root = QDir(parser.value("root")).absolutePath();
    if (!QDir().mkpath(root + "/Data"))
        return fail("cannot create " + root + "/Data");
    root += '/';
    // The session points at the root in settings of our own, so the user's settings stay untouched.
    QTemporaryDir config;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    Helper::instance().setSettingsScope("VarnelMkMeasurement", "VarnelMkMeasurement");
    Helper::instance().setSetting("sessions", QStringList{QUrl::fromLocalFile(root).toString()});
    Helper::instance().setSetting("selectedSession", 0);

    Measurement measurement(nullptr, id);
    measurement.setLabel(parser.value("label"));
    measurement.setMeasurementType(type);
    measurement.setSamplingRate(kSamplingRate);
    measurement.setStartTime(start);
    measurement.setStopTime(start.addMSecs(samples * 1000 / kSamplingRate));
    QTextStream out(stdout);
    for (int s = 0; s < sensors; ++s) {
        const quint64 serial = kFirstSerial + quint64(s);
        measurement.addDevice(serial);
        TrackList* list = measurement.getDeviceTrackList(serial);
        if (!list)
            return fail("no track list for sensor " + Helper::toHex(serial));
        for (int t = 0; t < tracks; ++t) {
            Track* track = list->AddTrack(trackIds.at(t), 1, 4, 0);
            if (!track)
                return fail("track " + QString::number(trackIds.at(t)) + " could not be added");
            for (qint64 n = 0; n < samples; ++n)
                track->addScalarSample(uint(n), sampleValue(s, t, quint32(n)));
            if (!track->saveAndReleaseAll())
                return fail("track " + QString::number(trackIds.at(t)) + " could not be saved");
            out << "sensor " << Helper::toHex(serial) << " track " << trackIds.at(t) << " samples " << samples
                << '\n';
        }
        measurement.saveDeviceTrackList(serial);
        measurement.setDeviceUploaded(serial);
    }
    if (!measurement.saveToDiskImmediate())
        return fail("the measurement record could not be written");
    out << "measurement " << Helper::toHex(id) << " type " << type << " sensors " << sensors << " tracks "
        << tracks << " samples " << samples << " file " << measurement.getAbsoluteFileName() << '\n';
    return 0;
}
