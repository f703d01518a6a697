/*
 * Declares the simulator's bootloader options and turns the parsed command line into
 * SimBootloader::Faults, a file path and a firmware text. add() must run before the parser parses,
 * and apply() after it. Both spell the option names out, so a name changed in one has to be
 * changed in the other. Faults are gathered in a local copy and reach the bootloader only once all
 * of them have proved valid.
 */
#include "simbootloaderoptions.h"

#include "simbootloader.h"
#include "simusbdevice.h"

#include <QCommandLineParser>

namespace {

// Reads an optional number. An option that is not set counts as success and leaves value alone, so
// the caller's default stands. On failure error is written through, so it must not be null.
bool count(const QCommandLineParser& parser, const QString& name, int& value, QString* error)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    value = parser.value(name).toInt(&ok);
    // Zero is refused because in Faults it means "switched off", which is said by leaving the
    // option out. Text such as "3x" fails in toInt().
    if (!ok || value < 1) {
        *error = QStringLiteral("--%1 needs a number >= 1").arg(name);
        return false;
    }
    return true;
}

}

void SimBootloaderOptions::add(QCommandLineParser& parser)
{
    // Entries with a third string take a value, which that string names in the help text; the
    // others are plain switches, for which apply() only asks whether they are set. The defaults
    // named in the descriptions are not given to the parser: they come from apply() and from the
    // bootloader, which treats 0 as one.
    parser.addOptions({
        { QStringLiteral("bootloader"), QStringLiteral("Start as the sensor's bootloader instead of the sensor.") },
        { QStringLiteral("received-image"),
          QStringLiteral("Write the image the bootloader received (padding included) to this file."),
          QStringLiteral("path") },
        { QStringLiteral("new-firmware"),
          QStringLiteral("Firmware text after a flash (16 characters; default: the image's first 16 bytes)."),
          QStringLiteral("text") },
        { QStringLiteral("ready-after"), QStringLiteral("Bootloader: answer \"ready\" only from the n-th \"t\" on."),
          QStringLiteral("n") },
        { QStringLiteral("nak-packet"), QStringLiteral("Bootloader: refuse packet n once."), QStringLiteral("n") },
        { QStringLiteral("silent-packet"), QStringLiteral("Bootloader: leave packet n unanswered once."),
          QStringLiteral("n") },
        { QStringLiteral("nak-all"), QStringLiteral("Bootloader: refuse every packet.") },
        { QStringLiteral("lose-end-packet"), QStringLiteral("Bootloader: ignore the first end packet.") },
        { QStringLiteral("byte-by-byte"), QStringLiteral("Bootloader: write \"ready\" and the idle line byte by byte.") },
        { QStringLiteral("ack-with-idle"), QStringLiteral("Bootloader: answer the end packet with 0x06 and the idle line in one write.") },
        { QStringLiteral("serial-answer"),
          QStringLiteral("Bootloader: answer \"s\" with nothing (none), these bytes (hex), or bytes for 2 s (endless)."),
          QStringLiteral("none|hex|endless") },
        { QStringLiteral("close-after-packet"), QStringLiteral("Bootloader: vanish when packet n arrives."),
          QStringLiteral("n") },
        { QStringLiteral("slow-answer"), QStringLiteral("Bootloader: keep packet n but acknowledge it late, once."),
          QStringLiteral("n") },
        { QStringLiteral("slow-answer-ms"), QStringLiteral("Bootloader: how late --slow-answer answers (default 1500)."),
          QStringLiteral("ms") },
        { QStringLiteral("slow-answers"),
          QStringLiteral("Bootloader: with --slow-answer, this many answers in a row come late (default 1)."),
          QStringLiteral("n") },
        { QStringLiteral("drop-port-at-packet"),
          QStringLiteral("Bootloader: leave the port when packet n arrives, once, and come back on a new one."),
          QStringLiteral("n") },
        { QStringLiteral("drop-port-times"),
          QStringLiteral("Bootloader: with --drop-port-at-packet, leave the port so in n transfers (default 1)."),
          QStringLiteral("n") },
        { QStringLiteral("same-port-name"),
          QStringLiteral("Bootloader: serve its port under a link of a fixed name, so that a dropped port comes "
                         "back under the name it had.") },
    });
}

// Returns false with a message in error at the first option that does not fit; later ones are then
// not looked at. The "bootloader" switch is not handled here.
bool SimBootloaderOptions::apply(const QCommandLineParser& parser, SimBootloader& bootloader, SimUsbDevice& device,
                                 QString* error)
{
    SimBootloader::Faults faults;
    // The chain stops at the first bad number, so error names that option. faults is still local
    // at this point, and the bootloader keeps its earlier switches.
    if (!count(parser, QStringLiteral("ready-after"), faults.readyAfterCalls, error)
        || !count(parser, QStringLiteral("nak-packet"), faults.nakPacketOnce, error)
        || !count(parser, QStringLiteral("silent-packet"), faults.silentPacketOnce, error)
        || !count(parser, QStringLiteral("close-after-packet"), faults.closeAfterPacket, error)
        || !count(parser, QStringLiteral("slow-answer"), faults.slowAnswerPacket, error)
        || !count(parser, QStringLiteral("slow-answers"), faults.slowAnswers, error)
        || !count(parser, QStringLiteral("drop-port-at-packet"), faults.dropPortAtPacket, error)
        || !count(parser, QStringLiteral("drop-port-times"), faults.dropPortTimes, error))
        return false;
    // Set before count(), which leaves it at 1500 when the option is missing. The delay has no
    // effect without --slow-answer, since only that fault makes the bootloader hold answers.
    faults.slowAnswerMs = 1500;
    if (!count(parser, QStringLiteral("slow-answer-ms"), faults.slowAnswerMs, error))
        return false;
    faults.nakEveryPacket = parser.isSet(QStringLiteral("nak-all"));
    faults.loseEndPacketOnce = parser.isSet(QStringLiteral("lose-end-packet"));
    faults.byteByByte = parser.isSet(QStringLiteral("byte-by-byte"));
    faults.ackWithIdleLine = parser.isSet(QStringLiteral("ack-with-idle"));
    // Only carried along in the faults: the bootloader knows nothing of ports, so the name is a
    // matter for the code that serves it.
    faults.samePortName = parser.isSet(QStringLiteral("same-port-name"));
    if (parser.isSet(QStringLiteral("serial-answer"))) {
        const QString answer = parser.value(QStringLiteral("serial-answer"));
        if (answer == QLatin1String("none")) {
            faults.serialAnswer = SimBootloader::SerialSilent;
        } else if (answer == QLatin1String("endless")) {
            faults.serialAnswer = SimBootloader::SerialEndless;
        } else {
            // Whatever is not one of the two words is tried as hexadecimal, so "5A01" becomes the
            // two bytes 0x5A and 0x01.
            faults.serialAnswer = SimBootloader::SerialGivenBytes;
            faults.serialBytes = QByteArray::fromHex(answer.toLatin1());
            // fromHex() skips characters that are not hexadecimal and pads an odd digit count, so
            // the bytes are turned back into text and compared. "5A5" comes back as "05a5" and is
            // refused, as is "12 34", which comes back as "1234". Lower-casing the input lets
            // capital digits pass, because toHex() writes small ones.
            if (faults.serialBytes.isEmpty() || faults.serialBytes.toHex() != answer.toLatin1().toLower()) {
                *error = QStringLiteral("--serial-answer needs none, endless or hexadecimal bytes");
                return false;
            }
        }
    }
    bootloader.setFaults(faults);
    // Without the option the path is empty, and the bootloader then writes no file at the end
    // packet.
    bootloader.setReceivedFile(parser.value(QStringLiteral("received-image")));
    if (parser.isSet(QStringLiteral("new-firmware"))) {
        const QByteArray text = parser.value(QStringLiteral("new-firmware")).toLatin1();
        // Counted after the conversion to Latin-1, one byte per character. When this fails, the
        // bootloader already has its new faults and path, while the device has not been touched.
        if (text.size() != 16) {
            *error = QStringLiteral("--new-firmware needs exactly 16 characters");
            return false;
        }
        device.setNewFirmware(text);
    }
    return true;
}
