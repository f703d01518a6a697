#pragma once
// Fills the screens' chart objects (line, pie and bar series, 3D scatters) with the samples of
// stored tracks: the samples are read and turned into chart data on the thread pool, and the chart
// objects are changed in their own thread.
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QWaitCondition>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QtCharts/QPieSeries>
#include <QtDataVisualization/QAbstract3DSeries>
#include <QVector>

#include <memory>

class Measurement;
class MeasurementController;
class MeasurementUse;
class PlotterBackendParameters;

class PlotterBackend : public QObject
{
    Q_OBJECT
public:
    // The plot presets the screens offer.
    enum AvailablePlotters {
        KDummyPlot = 0,
        KxyzAccLineSeries = 1,
        KxyzGyrLineSeries = 2,
        KxyzMagLineSeries = 3,
        KorientationMovisor6axis = 4,
        KorientationMovisor9axis = 5,
        KxyzMagScatter3D = 6,
        KaccXYZrotationEarthReference = 7,
        KmagXYZrotationEarthReference = 8,
        KmaxAvailablePlotters = 9,
        KBallDetection = 10,
        KVideoPlotter = 11,
        KAirPressureSeries = 12,
        KOrientationProjection = 13,
        KlegPlot6axis = 14,
        KBallContact3D = 15,
        KTemperature = 16,
        KSpeedEstimation = 17,
        KBallDetectionUnified = 18,
        KxyzAccLineSeriesEarthRef = 19,
        KTagPieChart = 20,
        KGctBarPlot = 21,
        KGonioMetry = 22,
        KOrientationDSPMadgwick = 23,
        KGonioLineSeries = 24,
        KAbsoluteAngleLineSeries = 25,
        KorientationMovisor_MPU_MAD = 26,
        KorientationMovisor_MPU_MAH = 27,
        KStrideLength = 28,
        KOrientationDSPMahony = 29
    };
    Q_ENUM(AvailablePlotters)
    enum PlotterTypes {
        KLineSeriesType = 1,
        KVideoPlotterType = 2,
        KScatter3DType = 3,
        K3DScene = 4,
        KPieChart = 5,
        KBarSet = 6,
        KAreaSeries = 7
    };
    Q_ENUM(PlotterTypes)

    explicit PlotterBackend(MeasurementController* measurementController = nullptr, QObject* parent = nullptr);
    // Waits for the updates still reading tracks.
    ~PlotterBackend() override;

    MeasurementController* getMeasurementController() const { return m_measurementController; }

    // Notes a step of making a plot in the timing log (vn.Timing), in milliseconds on one clock for
    // the screens and the back end, so that where a plot's time goes can be read from the log.
    Q_INVOKABLE void noteStep(const QString& step) const;

    // A fresh request, owned by the back end's side: the update it is handed to deletes it.
    Q_INVOKABLE PlotterBackendParameters* getParams();
    // The unit of a track as an axis title shows it (°/s, µT); empty for a track without one.
    Q_INVOKABLE QString axisUnit(uint trackId) const;
    // Fits a line chart's x and y axes (or the x axis alone, y null) to the bounds of its points,
    // each in one step (PlotAxes).
    Q_INVOKABLE bool fitAxes(QObject* xAxis, QObject* yAxis, const QRectF& bounds) const;
    // Lays a chart view out and draws its image now, as its axes are (PlotAxes::settle).
    Q_INVOKABLE bool settleChart(QObject* chartView) const;
    // Lays a chart view out now, as its size is, so that its plot area is known (PlotAxes::layOut).
    Q_INVOKABLE bool layOutChart(QObject* chartView) const;
    // Waits up to `ms` for the line requests out to be gathered and hands the points of those that
    // were over at once, in the order they ended, so that a chart asked for in this turn of the
    // event loop can be drawn whole in its first frame. True when none is left out.
    Q_INVOKABLE bool handOverLinesWithin(int ms);

Q_SIGNALS:
    void pieSeriesUpdateComplete();
    // A line request has ended, refused ones included, just before the request is deleted: its
    // series hold `points` points, all within `bounds` (left and top are the lowest x and y); with
    // 0 points the series were left as they were. A series takes the points of the last request
    // handed over for it only: an older request that ends later leaves it as it is.
    void lineSeriesUpdated(PlotterBackendParameters* request, QRectF bounds, int points);
    void vectorSample(qulonglong deviceSerial, uint trackId, uint sampleNumber, QList<double> data);

public Q_SLOTS:
    // Each reads on the thread pool and returns at once; the request object is deleted afterwards,
    // refused requests included.
    void updateXYParallel(PlotterBackendParameters* params);
    void updateXYZParallel(PlotterBackendParameters* params);
    void updatePieSeriesParallel(PlotterBackendParameters* params);
    // Runs in the caller's thread: one bar per stored sample, in ascending sample-number order.
    void updateBarSet(QObject* obj, QString MeasurementIdStr, QString DeviceIdStr, ushort trackId);

private:
    using Hold = std::shared_ptr<MeasurementUse>;
    // The chart objects of a request, taken in their own thread: a screen may delete them while
    // the request is read.
    struct Targets
    {
        QVector<QPointer<QObject>> lines;
        // The same series as handed over, only compared: the keys of m_latestLine.
        QVector<const QObject*> lineKeys;
        QPointer<QtCharts::QPieSeries> pie;
        QPointer<QtDataVisualization::QAbstract3DSeries> scatter;
    };
    static Targets targetsOf(const PlotterBackendParameters* params);

    // The parameter check shared by the pooled updates; logs and returns false on a refusal.
    static bool checkParams(const PlotterBackendParameters* params, bool acceptPie);
    // The measurement of a request, held until the worker ends; null (logged) when not loaded.
    Measurement* holdMeasurement(quint64 measurementId, quint64 serial, Hold* hold) const;
    void run(std::function<void()> work);
    // Logs a request without its series; returns whether it has them.
    static bool seriesGiven(bool given);
    using Worker = void (PlotterBackend::*)(PlotterBackendParameters*, const Targets&, Measurement*, Hold);
    // Starts the worker on an accepted request with its measurement held; false when it did not
    // start, the request left to the caller.
    bool start(PlotterBackendParameters* params, bool accepted, Worker worker);

    // Puts the points into the live series of a line request in their thread, those for which no
    // newer request was handed over, announces the end of the request and deletes it.
    void finishLine(PlotterBackendParameters* params, const Targets& targets, const QVector<QPointF>& points,
                    bool replace);
    // Notes a line request as the last one handed over for each of its series; or (`latest` false)
    // forgets it, returning the series it was still the last one of.
    QVector<QPointer<QObject>> markLatest(const PlotterBackendParameters* params, const Targets& targets, bool latest);
    void updateXY(PlotterBackendParameters* params, const Targets& targets, Measurement* measurement, Hold hold);
    // Counts a line request out (+1) or gathered (-1), the latter after its hand-over is queued.
    void countLineOut(int change);
    void updateXYZ(PlotterBackendParameters* params, const Targets& targets, Measurement* measurement, Hold hold);
    void updatePieSeries(PlotterBackendParameters* params, const Targets& targets, Measurement* measurement, Hold hold);

    MeasurementController* m_measurementController = nullptr;
    // Serialises the writes into chart objects.
    QMutex m_mutex;
    // The last line request handed over for each series while it is out.
    QMutex m_latestMutex;
    QHash<const QObject*, const PlotterBackendParameters*> m_latestLine;
    QMutex m_workersMutex;
    QVector<QFuture<void>> m_workers;
    // The line requests being gathered, and the signal of each gathered.
    QMutex m_linesMutex;
    int m_linesOut = 0;
    QWaitCondition m_lineGathered;
};
