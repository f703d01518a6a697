#pragma once
// Command-line options of the simulated sensor program that give it a recording to hold in flash
// or to stream live, and the CSV of its exact samples.
class QCommandLineParser;
class SimulatedSensor;
class QString;

namespace SimRecordingOptions {
void add(QCommandLineParser& parser);
// Applies the options to the sensor; false with a reason on bad values.
bool apply(const QCommandLineParser& parser, SimulatedSensor& sensor, QString* error);
}
