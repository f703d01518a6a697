#pragma once
// Hands storage the exporters of the editions: which exporter a measurement type gets.
class Exporter;
class Measurement;
class QObject;

namespace EditionExporters {

// SOLKA (1), TALO (3) and DARNOW (5) measurements get their edition's exporter, the others the CSV writer.
Exporter* create(int measurementType, Measurement* measurement, QObject* parent);
// Makes create() the factory of Exporter::create.
void install();

} // namespace EditionExporters
