#pragma once
// The settings of one plot, handed between the screens and the plotter back end by value.
#include <QMetaType>
#include <QObject>

class PlotterBackendParameters : public QObject
{
    Q_OBJECT
public:
    explicit PlotterBackendParameters(QObject* parent = nullptr);
    // A copy carries the values, never the parent.
    PlotterBackendParameters(const PlotterBackendParameters& other);
    PlotterBackendParameters& operator=(const PlotterBackendParameters& other);
};

Q_DECLARE_METATYPE(PlotterBackendParameters)
