#pragma once
// Orientation quaternions of every sensor of a measurement, by the filter the attribute
// "quatAlgo" chooses.
#include "processor.h"

class QuaternionProcessor : public Processor
{
    Q_OBJECT
public:
    using Processor::Processor;

public Q_SLOTS:
    void process() override;
    QString name() const override;
    QString shortName() const override;
};
