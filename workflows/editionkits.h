#pragma once
// Hands storage the kits of the editions: which kit class a measurement makes and copies.
class MeasurementKit;

namespace EditionKits {

// An empty kit of the edition: ORVIK (0), SOLKA (1) or TALO (3); null for any other.
MeasurementKit* make(int edition);
// A copy of the source for a measurement; null when it is no kit of that edition.
MeasurementKit* clone(int edition, const MeasurementKit* source);
// Makes make() and clone() the kit factory of the measurements.
void install();

} // namespace EditionKits
