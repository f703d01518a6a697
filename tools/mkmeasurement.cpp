// Writes a measurement with deterministic samples into a storage root through the storage classes:
// a given number of sensors, scalar tracks per sensor and samples per track, or SOLKA soldiers'
// kits with the hours their sensors and belts recorded, ready to be processed. Used to make large
// measurements for benchmarks and tests, and to give a new user something to look at.
#include "editionkits.h"
#include "fixturemeasurement.h"
#include "fixtureprofiles.h"
#include "helper.h"
#include "measurement.h"
#include "solkaprofiles.h"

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

// The rate stored for types without a rate of their own.
constexpr quint16 kSamplingRate = 100;

// Returns 1 so that main can report and leave in one statement, return fail(...).
int fail(const QString& text)
{
    QTextStream(stderr) << "varnel-mkmeasurement: " << text << '\n';
    return 1;
}

}

// Refuses bad option values before touching the disk, then points the storage classes at the root,
// fills one fixture with either kits or generated scalars and saves its record last. A failure
// returns 1 through fail; tracks or kits written before it are not removed here.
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
    parser.addOption({"kits", "SOLKA soldiers' kits (1-16) instead of generated sensors: needs --type 1.", "n"});
    parser.addOption({"hours", "Hours the kits recorded (1-168).", "n", "24"});
    parser.addOption({"verbose", "Keep the storage classes' debug log."});
    parser.process(app);
    if (!parser.isSet("verbose"))
        QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\ndefault.debug=false"));

    // One flag per numeric option, in the order of the reads below. ok[5] stays false without
    // --kits, so it is looked at only in the kits branch, and so is ok[6] for --hours.
    bool ok[7] = {};
    const int sensors = parser.value("sensors").toInt(&ok[0]);
    const int tracks = parser.value("tracks").toInt(&ok[1]);
    const qint64 samples = parser.value("samples").toLongLong(&ok[2]);
    const quint64 id = Helper::hexToQuint64(parser.value("id"), &ok[3]);
    const int type = parser.value("type").toInt(&ok[4]);
    const int kits = parser.isSet("kits") ? parser.value("kits").toInt(&ok[5]) : 0;
    const int hours = parser.value("hours").toInt(&ok[6]);
    const QDateTime start = QDateTime::fromString(parser.value("start"), Qt::ISODate);
    if (!parser.isSet("root"))
        return fail("--root is required");
    if (!ok[0] || sensors < 1 || sensors > 64)
        return fail("--sensors must be 1 to 64");
    if (!ok[1] || tracks < 1 || tracks > FixtureProfiles::generatedTrackLimit())
        return fail("--tracks must be 1 to " + QString::number(FixtureProfiles::generatedTrackLimit()));
    // The upper limit also keeps the later cast to quint32 and the product samples * 1000 (at most
    // 50000000000, in 64 bits) from overflowing.
    if (!ok[2] || samples < 1 || samples > 50000000)
        return fail("--samples must be 1 to 50000000");
    if (!ok[3] || id == 0)
        return fail("--id must be a non-zero hexadecimal number");
    if (!ok[4] || !start.isValid())
        return fail("--type must be a number and --start an ISO 8601 time");
    if (parser.isSet("kits")) {
        if (!ok[5] || kits < 1 || kits > 16)
            return fail("--kits must be 1 to 16");
        if (type != FixtureMeasurement::kSolkaType)
            return fail("--kits needs --type 1");
        // isSet is true only for options given on the command line, so the defaults of --sensors,
        // --tracks and --samples do not trip this check.
        if (parser.isSet("sensors") || parser.isSet("tracks") || parser.isSet("samples"))
            return fail("--kits writes the kits' sensors: leave out --sensors, --tracks and --samples");
        if (!ok[6] || hours < 1 || hours > 168)
            return fail("--hours must be 1 to 168");
    }

    // Made absolute so that the file URL built from it later does not depend on the working
    // directory.
    QString root = QDir(parser.value("root")).absolutePath();
    if (!QDir().mkpath(root + "/Data"))
        return fail("cannot create " + root + "/Data");
    // Added only now because "/Data" brings its own slash: /tmp/x becomes /tmp/x/ for the session.
    root += '/';
    // The session points at the root in settings of our own, so the user's settings stay untouched.
    QTemporaryDir config;
    // Both redirections come before the first setting is written. setPath covers IniFormat only,
    // while on Linux native-format settings take their folder from XDG_CONFIG_HOME, so the next
    // line sets that too. config deletes its folder when main returns, and the settings in it go
    // with it.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    Helper::instance().setSettingsScope("VarnelMkMeasurement", "VarnelMkMeasurement");
    Helper::instance().setSetting("sessions", QStringList{QUrl::fromLocalFile(root).toString()});
    // Index 0 is the single root stored in the list above.
    Helper::instance().setSetting("selectedSession", 0);

    // The start time is passed twice; each branch below sets the real stop time before it saves.
    FixtureMeasurement fixture(id, type, start, start, kSamplingRate);
    Measurement& measurement = *fixture.get();
    measurement.setLabel(parser.value("label"));
    QTextStream out(stdout);
    if (kits > 0) {
        // Kits are made as the SOLKA edition makes them.
        Helper::instance().setSetting("selectedApp", type);
        EditionKits::install();
        // 24 hours give 24 * 3600 = 86400 s after the start.
        measurement.setStopTime(start.addSecs(qint64(hours) * 3600));
        for (int n = 0; n < kits; ++n) {
            const SolkaKitFixture kit = SolkaProfiles::soldier(n);
            // The first kit that fails ends the run, so fixture.save() is not reached.
            if (!SolkaProfiles::soldierDay(fixture, kit, n, start, hours))
                return fail("the kit of " + kit.name + " could not be written");
            out << "kit " << Helper::toHex(kit.kitId) << " \"" << kit.name << "\" hip " << Helper::toHex(kit.hipSerial)
                << " backpack " << Helper::toHex(kit.backpackSerial) << " hours " << hours << '\n';
        }
        if (!fixture.save())
            return fail("the measurement record could not be written");
        out << "measurement " << Helper::toHex(id) << " type " << type << " kits " << kits << " hours " << hours
            << " file " << measurement.getAbsoluteFileName() << '\n';
        return 0;
    }
    // Some types keep a rate of their own whatever is stored: the samples run at the measurement's.
    measurement.setStopTime(start.addMSecs(samples * 1000 / fixture.rate()));
    // With 1000 samples at a rate of 100, the stop time just set is 1000 * 1000 / 100 = 10000 ms
    // after the start. The division drops fractions of a millisecond.
    if (!FixtureProfiles::generatedScalars(fixture, sensors, tracks, quint32(samples), &out))
        return fail("the tracks could not be written");
    if (!fixture.save())
        return fail("the measurement record could not be written");
    out << "measurement " << Helper::toHex(id) << " type " << type << " sensors " << sensors << " tracks "
        << tracks << " samples " << samples << " file " << measurement.getAbsoluteFileName() << '\n';
    return 0;
}
