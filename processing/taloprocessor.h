#pragma once
// The running edition's processor: the ground contacts of a kit's two feet turned into the kit's
// stride rate, flight time and split averages, and the orientation of every sensor, once per
// algorithm version of the kit.
#include "processor.h"

class TaloKit;

class TaloProcessor : public Processor
{
    Q_OBJECT
public:
    using Processor::Processor;

    // Cuts one kit track to the run's start and stop time; invalid times leave it as it is.
    void cropToRun(quint64 kitId, quint16 trackId);
    void calcStrideRateAndFlightTime(TaloKit* kit);
    // A row over all tagged splits at 0, then one per split at its first tag.
    void calcSplitBasedAverages(TaloKit* kit);

public Q_SLOTS:
    void process() override;
    QString name() const override;
    QString shortName() const override;

private:
    // Both feet's contact tracks, in their two variants, copied to the kit and cut to the run.
    void gatherContacts(TaloKit* kit);
};
