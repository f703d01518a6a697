#pragma once
// The running edition's processor: the ground contacts of a kit's two feet turned into the kit's
// stride rate, flight time and split averages.
#include "processor.h"

class TaloProcessor : public Processor
{
    Q_OBJECT
public:
    using Processor::Processor;

public Q_SLOTS:
    void process() override;
    QString name() const override;
    QString shortName() const override;
};
