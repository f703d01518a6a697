#pragma once
// Command-line options of the simulated sensor program for its bootloader: serving it from the start,
// the file of the received image, the firmware text after a flash and the bootloader's faults.
class QCommandLineParser;
class SimBootloader;
class SimUsbDevice;
class QString;

namespace SimBootloaderOptions {
void add(QCommandLineParser& parser);
// Applies the options; false with a reason on bad values.
bool apply(const QCommandLineParser& parser, SimBootloader& bootloader, SimUsbDevice& device, QString* error);
}
