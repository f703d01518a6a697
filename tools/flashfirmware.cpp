// Flashes a firmware image to a sensor bootloader on a serial port (a real one, or the simulated
// bootloader's pseudo-terminal), printing the progress; exit status 0 when the bootloader confirmed
// its reset into the new firmware.
#include "usbcommunication.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTextStream>

// Builds one transfer object from the port and image arguments and turns its signals into printed
// lines and an exit status. The three handlers are connected before app.exec() starts the event
// loop, whose return value is the code a handler gave to exit: 0 after UpgradeDoneSuccessful, 1
// after UpgradeDoneFailed. A wrong number of arguments returns 2 before a transfer object exists.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnel-flashfirmware"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Flashes a firmware image to a sensor bootloader."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("port"), QStringLiteral("Serial port of the bootloader."));
    parser.addPositionalArgument(QStringLiteral("image"), QStringLiteral("Firmware image file."));
    parser.addOption({ QStringLiteral("verbose"), QStringLiteral("Show the dialogue's log lines.") });
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: varnel-flashfirmware <port> <image>\n";
        return 2;
    }
    QLoggingCategory::setFilterRules(parser.isSet(QStringLiteral("verbose")) ? QStringLiteral("vn.*=true")
                                                                              : QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
    USBcommunication transfer(args.at(0), args.at(1));
    int lastPercent = -1;
    // lastPercent is captured by reference, which holds because main's frame stays alive until
    // app.exec() returns.
    QObject::connect(&transfer, &USBcommunication::progress, &app, [&lastPercent](const QString&, double progress) {
        const int percent = int(progress * 100);
        // Prints when the count of full tens changes between two reports: 19 to 23 goes from 1 to
        // 2 and prints 23%, while 23 to 28 stays quiet.
        if (percent / 10 != lastPercent / 10)
            QTextStream(stdout) << percent << "%" << Qt::endl;
        lastPercent = percent;
    });
    QObject::connect(&transfer, &USBcommunication::UpgradeDoneSuccessful, &app, [] {
        QTextStream(stdout) << "done" << Qt::endl;
        QCoreApplication::exit(0);
    });
    QObject::connect(&transfer, &USBcommunication::UpgradeDoneFailed, &app, [] {
        QTextStream(stderr) << "failed" << Qt::endl;
        QCoreApplication::exit(1);
    });
    return app.exec();
}
