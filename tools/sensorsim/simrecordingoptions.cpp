/*
 * Turns the program's command-line options into one SimRecording and hands it to the simulated
 * sensor. add() declares the options before the command line is parsed, and apply() reads them
 * back afterwards. The track list decides whether there is a recording at all; the numbers then
 * refine it, and it goes either into the sensor's flash or to its live source. The CSV is written
 * last, once the sensor has accepted the recording.
 */
#include "simrecordingoptions.h"

#include "simulatedsensor.h"

#include <QCommandLineParser>

namespace {

// Leaves value untouched when the option is absent, so the caller's default stands. Base 0 lets
// the text choose its notation: 100 is decimal, 0x64 is the same number in hex, and a leading 0
// means octal, so 010 is 8.
bool number(const QCommandLineParser& parser, const QString& name, quint64 max, quint64& value, QString* error)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    value = parser.value(name).toULongLong(&ok, 0);
    if (!ok || value > max) {
        *error = QStringLiteral("--%1 needs a number up to %2").arg(name).arg(max);
        return false;
    }
    return true;
}

}

void SimRecordingOptions::add(QCommandLineParser& parser)
{
    parser.addOptions({
        { QStringLiteral("record-tracks"),
          QStringLiteral("Hold a recording of these tracks: id[:widths[:down-sampling[:config[:flags]]]] joined by ','; "
                         "widths of vector components joined by '/'; flags 'u' unsigned, 'i' invisible "
                         "(e.g. 275:2/2/2,528:4:10,272:2:1:2:i)."),
          QStringLiteral("tracks") },
        { QStringLiteral("record-frequency"), QStringLiteral("Base frequency of the recording in Hz (default 100)."),
          QStringLiteral("hz") },
        { QStringLiteral("record-seconds"), QStringLiteral("Duration of the recording in seconds (default 1)."),
          QStringLiteral("s") },
        { QStringLiteral("record-id"), QStringLiteral("Measurement id of the recording (default 1)."),
          QStringLiteral("id") },
        { QStringLiteral("record-csv"), QStringLiteral("Write the exact samples of the recording to this CSV file."),
          QStringLiteral("path") },
        { QStringLiteral("live"),
          QStringLiteral("Stream the recording live while the host has live streaming (feature 4 or 5) on, instead "
                         "of holding it in flash.") },
        { QStringLiteral("record-start-page"),
          QStringLiteral("Hold the recording from this flash page on (counted from lun 0, block 0, page 0)."),
          QStringLiteral("page") },
        { QStringLiteral("record-open"),
          QStringLiteral("Hold the recording as a power loss leaves it: its table entry without a stop.") },
    });
}

bool SimRecordingOptions::apply(const QCommandLineParser& parser, SimulatedSensor& sensor, QString* error)
{
    // Without tracks there is no recording, so the other recording options are neither checked nor
    // applied.
    if (!parser.isSet(QStringLiteral("record-tracks")))
        return true;
    SimRecording recording;
    if (!recording.parseTracks(parser.value(QStringLiteral("record-tracks")), error))
        return false;
    // Seeded with the recording's own defaults, so an absent option writes back the value that was
    // there.
    quint64 frequency = recording.baseFrequency;
    quint64 seconds = recording.durationSeconds;
    quint64 id = recording.measurementId;
    quint64 startPage = 0;
    // The limits also guard the casts below: 0xFFFF is the largest quint16, and 86400 seconds, one
    // day, fits quint32. For the id every 64-bit value passes, so only text that is no number is
    // refused.
    if (!number(parser, QStringLiteral("record-start-page"), SimFlash::TotalPages - 1, startPage, error)
        || !number(parser, QStringLiteral("record-frequency"), 0xFFFF, frequency, error)
        || !number(parser, QStringLiteral("record-seconds"), 86400, seconds, error)
        || !number(parser, QStringLiteral("record-id"), ~quint64(0), id, error))
        return false;
    recording.baseFrequency = quint16(frequency);
    recording.durationSeconds = quint32(seconds);
    recording.measurementId = id;
    // The live source gets 20 records every 10 ms, up to 2000 a second, whatever the base
    // frequency. The start page and the open end matter only to a recording held in flash.
    if (parser.isSet(QStringLiteral("live"))) {
        // Streamed while the host has a live feature switched on.
        if (!sensor.setLiveSource(recording, 10, 20, error))
            return false;
    } else if (!sensor.holdRecording(recording, error,
                                     parser.isSet(QStringLiteral("record-open")) ? SimulatedSensor::LeftOpen
                                                                                 : SimulatedSensor::Closed,
                                     parser.isSet(QStringLiteral("record-start-page")) ? int(startPage) : -1)) {
        return false;
    }
    // The sensor already has the recording here, so a failed write makes apply() return false
    // without taking it back.
    if (parser.isSet(QStringLiteral("record-csv")))
        return recording.writeCsv(parser.value(QStringLiteral("record-csv")), error);
    return true;
}
