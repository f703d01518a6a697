#pragma once
// What only tests reach in a processor controller: the maker that puts their own processors in
// place of the built-in classes, and the lock that a run takes while it is set up.
#include "processorcontroller.h"

#include <QMutex>

class ProcessorControllerSeams
{
public:
    // A maker's non-null result is taken instead of the built-in class; null restores them all.
    static void setProcessorMaker(ProcessorController& controller, ProcessorFactory::ProcessorMaker maker)
    {
        controller.m_factory.setMaker(std::move(maker));
    }
    // The set-up lock of runs.
    static QMutex& setUpLock(ProcessorController& controller) { return controller.m_processorMutex; }
};
