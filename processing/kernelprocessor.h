#pragma once
// The bridge between stored tracks and the generated numeric kernels: the base of the processors
// whose computations rest on kernels.
#include "processor.h"

class KernelProcessor : public Processor
{
    Q_OBJECT
public:
    using Processor::Processor;
    ~KernelProcessor() override;
};
