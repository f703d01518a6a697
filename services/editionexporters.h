#pragma once
// Hands storage the exporters of the editions: which exporter a measurement type gets.
class Exporter;
class Helper;
class Measurement;
class NotificationHub;
class QObject;

namespace EditionExporters {

// SOLKA (1), TALO (3) and DARNOW (5) measurements get their edition's exporter, the others the CSV
// writer; each reads its settings through the helper and tells the notifications that it exports.
Exporter* create(int measurementType, Measurement* measurement, QObject* parent, const Helper& helper,
                 NotificationHub* notifications);
// Makes create() with this helper and these notifications the factory of Exporter::create; both
// outlive every export.
void install(const Helper& helper, NotificationHub* notifications);

} // namespace EditionExporters
