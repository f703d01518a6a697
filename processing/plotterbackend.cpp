#include "plotterbackend.h"

PlotterBackend::PlotterBackend(MeasurementController* measurementController, QObject* parent)
    : QObject(parent)
    , m_measurementController(measurementController)
{
}
