/*
 * Copies a plot request and turns its two id texts into numbers. The assignment operator holds the
 * list of carried fields and the copy constructor goes through it, so a new field needs adding in
 * one place.
 */
#include "plotterbackendparameters.h"

#include "helper.h"

PlotterBackendParameters::PlotterBackendParameters(QObject* parent)
    : QObject(parent)
{
}

// QObject itself cannot be copied, so the base is built anew. Q_DECLARE_METATYPE needs this
// constructor to hold the request in a QVariant.
PlotterBackendParameters::PlotterBackendParameters(const PlotterBackendParameters& other)
    : QObject(nullptr)
{
    *this = other;
}

PlotterBackendParameters& PlotterBackendParameters::operator=(const PlotterBackendParameters& other)
{
    m_series2D = other.m_series2D;
    m_seriesPie = nullptr;
    m_series3D = nullptr;
    m_measurementIdStr = other.m_measurementIdStr;
    m_deviceIdStr = other.m_deviceIdStr;
    m_trackId = other.m_trackId;
    m_trackXId = other.m_trackXId;
    m_trackYId = other.m_trackYId;
    m_trackZId = other.m_trackZId;
    m_xAxisTimeFormat = other.m_xAxisTimeFormat;
    m_rangeLeft = other.m_rangeLeft;
    m_rangeRight = other.m_rangeRight;
    m_correctGapsAfterSecs = 0;
    m_gapCorrectionValue = 0.0;
    m_downsamplingFactor = 1;
    m_columns = 0;
    return *this;
}

quint64 PlotterBackendParameters::measurementId() const
{
    return Helper::hexToQuint64(m_measurementIdStr);
}

quint64 PlotterBackendParameters::deviceSerial() const
{
    return Helper::hexToQuint64(m_deviceIdStr);
}
