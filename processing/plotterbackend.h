#pragma once
// Prepares the plot data of measurements for the screens' charts.
#include <QObject>

class MeasurementController;

class PlotterBackend : public QObject
{
    Q_OBJECT
public:
    enum AvailablePlotters { PLOTTER_NONE = 0 };
    Q_ENUM(AvailablePlotters)
    enum PlotterTypes { PLOTTER_TYPE_LINE = 0 };
    Q_ENUM(PlotterTypes)

    explicit PlotterBackend(MeasurementController* measurementController = nullptr, QObject* parent = nullptr);

    MeasurementController* getMeasurementController() const { return m_measurementController; }

private:
    MeasurementController* m_measurementController = nullptr;
};
