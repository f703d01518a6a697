#include "plotterbackendparameters.h"

PlotterBackendParameters::PlotterBackendParameters(QObject* parent)
    : QObject(parent)
{
}

PlotterBackendParameters::PlotterBackendParameters(const PlotterBackendParameters& other)
    : QObject(nullptr)
{
    *this = other;
}

PlotterBackendParameters& PlotterBackendParameters::operator=(const PlotterBackendParameters& other)
{
    Q_UNUSED(other)
    return *this;
}
