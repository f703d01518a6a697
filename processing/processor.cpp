#include "processor.h"

Processor::Processor(QObject* parent)
    : QObject(parent)
{
}
