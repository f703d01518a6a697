#include "kernelprocessor.h"

#include "logcategories.h"

KernelProcessor::~KernelProcessor()
{
    qCDebug(vnDsp) << " Kernel Processor got destroyed.";
}
