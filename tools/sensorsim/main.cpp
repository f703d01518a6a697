// varnel-sensorsim: a simulated sensor on a pseudo-terminal (prints the slave path) or on TCP
// (prints the port), so the program can be tried without hardware. On a pseudo-terminal the sensor
// can be rebooted into its bootloader and flashed; each new port is printed as it appears.
#include "simbootloader.h"
#include "simbootloaderoptions.h"
#include "simusbdevice.h"
#include "simwifibridge.h"
#include "simrecordingoptions.h"
#include "simtcpserver.h"
#include "simulatedsensor.h"

#include "buildinfo.h"
#include "helper.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <memory>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

// Reads a count option. A missing option gives 0 and leaves *ok alone; a bad one prints its
// message and sets *ok to false. *ok is never set to true, so a caller can pass the same flag
// through many calls and test it once at the end. The returned value means something only while
// the flag holds: "-3" comes back as -3.
int intOption(const QCommandLineParser& parser, const QString& name, bool* ok)
{
    if (!parser.isSet(name))
        return 0;
    bool valid = false;
    const int value = parser.value(name).toInt(&valid);
    if (!valid || value < 0) {
        QTextStream(stderr) << "--" << name << " needs a number >= 0\n";
        *ok = false;
    }
    return value;
}

// Connects the sensor to the host as a WiFi bridge; the program ends with the data connection. With
// a wait, a refused connection is tried again every 200 ms until the host listens or the wait is over.
bool startBridge(const QCommandLineParser& parser, SimulatedSensor* sensor, QCoreApplication* app)
{
    // Takes a numeric address only: a host name such as localhost is not looked up and fails the
    // IPv4 test below.
    const QHostAddress host(parser.value(QStringLiteral("bridge")));
    bool dataOk = false, heartbeatOk = false, qualityOk = false;
    // Read as uint so that a port too large is caught by the range check: 70000 cast to quint16 at
    // once would become 4464.
    const uint dataPort = parser.value(QStringLiteral("bridge-data-port")).toUInt(&dataOk);
    const uint heartbeatPort = parser.value(QStringLiteral("bridge-heartbeat-port")).toUInt(&heartbeatOk);
    const int quality = parser.value(QStringLiteral("quality")).toInt(&qualityOk);
    if (host.protocol() != QAbstractSocket::IPv4Protocol || !dataOk || !heartbeatOk || dataPort == 0
        || heartbeatPort == 0 || dataPort > 65535 || heartbeatPort > 65535 || !qualityOk
        || quality < -128 || quality > 127) {
        QTextStream(stderr) << "--bridge needs an IPv4 address, ports 1..65535 and a quality -128..127\n";
        return false;
    }
    bool waitOk = true;
    // Without --bridge-wait the wait is 0 s, so its timer has expired from the start and the first
    // refusal ends the program.
    const int waitSeconds = parser.isSet(QStringLiteral("bridge-wait"))
        ? parser.value(QStringLiteral("bridge-wait")).toInt(&waitOk) : 0;
    if (!waitOk || waitSeconds < 0) {
        QTextStream(stderr) << "--bridge-wait needs a number of seconds >= 0\n";
        return false;
    }
    auto* bridge = new SimWifiBridge(sensor, app);
    bridge->setQuality(qint8(quality));
    // Until the first connection, a refusal is tried again while the wait lasts.
    struct Retry
    {
        QDeadlineTimer wait;
        // Set on the first connection and never cleared, so a later loss ends the program and is
        // not retried.
        bool connected = false;
    };
    // Shared by both handlers, which can run from the event loop after startBridge has returned,
    // so it cannot live in this frame.
    auto retry = std::make_shared<Retry>();
    // Widened before multiplying: 3000000 s would be 3000000000 ms, more than a 32-bit int holds.
    // The wait starts here once and retries do not renew it.
    retry->wait = QDeadlineTimer(qint64(waitSeconds) * 1000);
    QObject::connect(bridge, &SimWifiBridge::connected, app, [bridge, retry] {
        retry->connected = true;
        QTextStream(stdout) << bridge->dataLocalPort() << Qt::endl;
    });
    // Handles both a refused attempt and the end of a working connection; retry->connected tells
    // them apart. The first case retries until the wait is over and then exits with 1, the second
    // exits with 0. Address and ports are captured by value because the retries use them after
    // startBridge has returned.
    QObject::connect(bridge, &SimWifiBridge::disconnected, app, [bridge, retry, host, dataPort, heartbeatPort] {
        if (retry->connected) {
            QTextStream(stderr) << "bridge disconnected " << bridge->errorString() << "\n";
            QCoreApplication::exit(0);
            return;
        }
        // The wait is checked only at a refusal. With 1 s, a refusal at 900 ms still schedules an
        // attempt for about 1100 ms, and if that one is refused too the program gives up.
        if (!retry->wait.hasExpired()) {
            bridge->abort();
            // bridge is the timer's context object, so the retry does not run if the bridge is
            // destroyed in the meantime.
            QTimer::singleShot(200, bridge, [bridge, host, dataPort, heartbeatPort] {
                bridge->connectToHost(host, quint16(dataPort), quint16(heartbeatPort));
            });
            return;
        }
        // Nothing listens there: the program is not running, or its WiFi receiver is off.
        QTextStream(stderr) << "bridge refused: nothing accepts a WiFi bridge at " << host.toString() << " ports "
                            << dataPort << " and " << heartbeatPort << " (" << bridge->errorString() << ").\n"
                            << "Start varnel with Network/WifiReceiverActive=true and Interfaces/AutoConnectWifi=true "
                            << "in its settings file ($XDG_CONFIG_HOME/Varnel/Varnel.ini, usually "
                            << "~/.config/Varnel/Varnel.ini), then start the simulator again.\n";
        QCoreApplication::exit(1);
    });
    // Comes after the two connects so that no signal of the first attempt is missed.
    bridge->connectToHost(host, quint16(dataPort), quint16(heartbeatPort));
    // True means the attempt has begun; its outcome arrives through the handlers.
    return true;
}

}

// Sets up one sensor from the options and then serves it over one transport: --bridge wins over
// --tcp, and the pseudo-terminal is used when neither is given. An unusable --tcp value or a
// pseudo-terminal that cannot be opened returns 1, the other option values refused here return 2,
// and otherwise the status is what a handler passes to exit. The sensor and the flag captured by
// reference live in this frame, which lasts until app.exec() returns.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnel-sensorsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated motion sensor speaking the sensor protocol."));
    parser.addHelpOption();
    parser.addOptions({
        { QStringLiteral("pty"), QStringLiteral("Serve on a pseudo-terminal and print its path (default).") },
        { QStringLiteral("tcp"), QStringLiteral("Serve on TCP (0 picks a free port) and print the port."),
          QStringLiteral("port") },
        { QStringLiteral("listen-any"), QStringLiteral("Accept TCP connections on every interface, not only localhost.") },
        { QStringLiteral("bridge"), QStringLiteral("Act as a WiFi bridge: connect to the host at this IPv4 address."),
          QStringLiteral("address") },
        { QStringLiteral("bridge-data-port"), QStringLiteral("The host's bridge data port (default 23456)."),
          QStringLiteral("port"), QStringLiteral("23456") },
        { QStringLiteral("bridge-heartbeat-port"), QStringLiteral("The host's bridge heartbeat port (default 23457)."),
          QStringLiteral("port"), QStringLiteral("23457") },
        { QStringLiteral("bridge-wait"),
          QStringLiteral("Try a refused bridge connection again every 200 ms for up to s seconds."),
          QStringLiteral("s") },
        { QStringLiteral("quality"), QStringLiteral("Link quality the bridge reports, -128..127 (default -30)."),
          QStringLiteral("n"), QStringLiteral("-30") },
        { QStringLiteral("serial"), QStringLiteral("Serial number in hexadecimal."), QStringLiteral("hex") },
        { QStringLiteral("firmware"),
          QStringLiteral("Firmware text (16 characters, type letter at index 12; default: the built edition's type)."),
          QStringLiteral("text") },
        { QStringLiteral("drop-every"), QStringLiteral("Drop every n-th answer."), QStringLiteral("n") },
        { QStringLiteral("disconnect-after-pages"), QStringLiteral("Disconnect after n flash pages."),
          QStringLiteral("n") },
        { QStringLiteral("corrupt-crc-every"), QStringLiteral("Corrupt every n-th CRC the sensor writes."),
          QStringLiteral("n") },
        { QStringLiteral("page-interval"),
          QStringLiteral("Send the pages of a multi-page request this many milliseconds apart."), QStringLiteral("ms") },
        { QStringLiteral("short-page"), QStringLiteral("Send the n-th flash page answer 100 bytes short."),
          QStringLiteral("n") },
        { QStringLiteral("damage-record-once"),
          QStringLiteral("Send each recorded page's first record damaged the first time the page is sent.") },
        { QStringLiteral("damage-record-page"),
          QStringLiteral("Send the first record of flash page n damaged every time."), QStringLiteral("n") },
        { QStringLiteral("accept-invalid-pages"),
          QStringLiteral("Answer page requests at invalid addresses or with wrong lengths with a page.") },
        { QStringLiteral("record-loss-percent"),
          QStringLiteral("Lose this share (0..100) of each track's samples while recording (20: every fifth)."),
          QStringLiteral("n") },
        { QStringLiteral("record-start-delay"),
          QStringLiteral("Start a recording switched on by the record feature, and answer the switch, this many milliseconds late."),
          QStringLiteral("ms") },
    });
    // Both add their options before parser.process, which ends the program on an option it does
    // not know.
    SimRecordingOptions::add(parser);
    SimBootloaderOptions::add(parser);
    parser.process(app);

    SimulatedSensor sensor;
    // The sensor type of the edition this tree builds, so that the edition's kit lists offer it.
    const QString editionType = Helper::getEditionShortCode(VARNEL_EDITION_VALUE);
    // Keeps characters 0 to 11 and puts the type code at index 12. NONE leaves the sensor's own
    // text. This runs before --firmware is read, so a given text replaces it whole.
    if (editionType != QLatin1String("NONE"))
        sensor.values().firmware = sensor.values().firmware.left(12) + editionType.toLatin1(); // after YYMMDDhhmmss
    bool ok = true;
    if (parser.isSet(QStringLiteral("serial"))) {
        sensor.values().serial = parser.value(QStringLiteral("serial")).toULongLong(&ok, 16);
        // 0 is refused as well as unreadable text; the base is 16, so "1f" means 31.
        if (!ok || sensor.values().serial == 0) {
            QTextStream(stderr) << "--serial needs a non-zero hexadecimal number\n";
            return 2;
        }
    }
    if (parser.isSet(QStringLiteral("firmware"))) {
        const QByteArray text = parser.value(QStringLiteral("firmware")).toLatin1();
        if (text.size() != 16) {
            QTextStream(stderr) << "--firmware needs exactly 16 characters\n";
            return 2;
        }
        sensor.values().firmware = text;
    }
    // The reads below share ok and none is skipped after an error, so several bad options each
    // print a message before main returns 2. An absent option leaves its count at 0.
    SimulatedSensor::Faults faults;
    faults.dropEveryNthAnswer = intOption(parser, QStringLiteral("drop-every"), &ok);
    faults.disconnectAfterPages = intOption(parser, QStringLiteral("disconnect-after-pages"), &ok);
    faults.corruptEveryNthCrc = intOption(parser, QStringLiteral("corrupt-crc-every"), &ok);
    faults.pageIntervalMs = intOption(parser, QStringLiteral("page-interval"), &ok);
    faults.shortPageAnswer = intOption(parser, QStringLiteral("short-page"), &ok);
    faults.damageRecordOnFirstSend = parser.isSet(QStringLiteral("damage-record-once"));
    faults.damageRecordOfPage = intOption(parser, QStringLiteral("damage-record-page"), &ok);
    faults.acceptInvalidPages = parser.isSet(QStringLiteral("accept-invalid-pages"));
    faults.recordLossPercent = intOption(parser, QStringLiteral("record-loss-percent"), &ok);
    faults.recordStartDelayMs = intOption(parser, QStringLiteral("record-start-delay"), &ok);
    // intOption checks only the lower bound, so the upper one is added here: 100 passes, 101 does
    // not.
    if (ok && faults.recordLossPercent > 100) {
        QTextStream(stderr) << "--record-loss-percent needs a number 0..100\n";
        ok = false;
    }
    if (!ok)
        return 2;
    sensor.setFaults(faults);
    QString recordingError;
    if (!SimRecordingOptions::apply(parser, sensor, &recordingError)) {
        QTextStream(stderr) << recordingError << "\n";
        return 2;
    }

    QTextStream out(stdout);
    if (parser.isSet(QStringLiteral("bridge"))) {
        if (!startBridge(parser, &sensor, &app))
            return 2;
    } else if (parser.isSet(QStringLiteral("tcp"))) {
        bool portOk = false;
        const uint port = parser.value(QStringLiteral("tcp")).toUInt(&portOk);
        auto* server = new SimTcpServer(&sensor, &app);
        const QHostAddress address = parser.isSet(QStringLiteral("listen-any")) ? QHostAddress::Any
                                                                               : QHostAddress::LocalHost;
        if (!portOk || port > 65535 || !server->listen(address, quint16(port))) {
            QTextStream(stderr) << "cannot listen on TCP port " << parser.value(QStringLiteral("tcp")) << ": "
                                << server->errorString() << "\n";
            return 1;
        }
        // Asks the server for the port because --tcp 0 lets the system pick one. Qt::endl flushes,
        // so a program reading this output through a pipe gets the line at once.
        out << server->port() << Qt::endl;
    } else {
        SimBootloader* bootloader = new SimBootloader(&app);
        // Gives the bootloader the sensor's serial, so this has to follow the reading of --serial.
        bootloader->setSerial(sensor.values().serial);
        auto* device = new SimUsbDevice(&sensor, bootloader, &app);
        QString bootloaderError;
        // Applied before start() so that the options hold when the device first serves a port.
        if (!SimBootloaderOptions::apply(parser, *bootloader, *device, &bootloaderError)) {
            QTextStream(stderr) << bootloaderError << "\n";
            return 2;
        }
        // The first port is printed as it is; the ports after a reboot or a flash say what they serve.
        bool first = true;
        // Connected before start() below so that the first port is not missed.
        QObject::connect(device, &SimUsbDevice::served, &app, [&first](SimUsbDevice::Role role, const QString& path) {
            QTextStream line(stdout);
            // The first line is the bare path, such as /dev/pts/3; a later one reads "bootloader:
            // /dev/pts/4".
            if (!first)
                line << (role == SimUsbDevice::BootloaderRole ? "bootloader: " : "sensor: ");
            line << path << Qt::endl;
            first = false;
        });
        // An unplugged device is gone: the program ends with its link.
        QObject::connect(device, &SimUsbDevice::gone, &app, [] {
            QTextStream(stderr) << "sensor disconnected\n";
            QCoreApplication::exit(0);
        });
        // Not in main's own list of options, so one of the two add calls above has to define it.
        const bool asBootloader = parser.isSet(QStringLiteral("bootloader"));
        if (!device->start(asBootloader ? SimUsbDevice::BootloaderRole : SimUsbDevice::SensorRole)) {
            QTextStream(stderr) << "cannot open a pseudo-terminal: " << device->errorString() << "\n";
            return 1;
        }
    }
    return app.exec();
}
