#pragma once
// The single-purpose computations that belong to no edition, one chosen by the processor id.
#include "kernelprocessor.h"

class CommonProcessor : public KernelProcessor
{
    Q_OBJECT
public:
    using KernelProcessor::KernelProcessor;
    ~CommonProcessor() override;

public Q_SLOTS:
    void process() override;
    QString name() const override;
    QString shortName() const override;
    void startProcessing();
};
