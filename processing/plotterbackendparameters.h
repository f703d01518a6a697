#pragma once
// One plot request of a screen: the chart objects to fill, the measurement, device and tracks to
// read, the range, the pixel columns its points are gathered in and how gaps are marked.
#include <QMetaType>
#include <QObject>
#include <QVariantList>

#include <QtCharts/QPieSeries>
#include <QtDataVisualization/QAbstract3DSeries>

class PlotterBackendParameters : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList series2D READ getSeries2D WRITE setSeries2D)
    Q_PROPERTY(QtCharts::QPieSeries* seriesPie READ getSeriesPie WRITE setSeriesPie)
    Q_PROPERTY(QtDataVisualization::QAbstract3DSeries* series3D READ getSeries3D WRITE setSeries3D)
    Q_PROPERTY(QString MeasurementIdStr READ getMeasurementIdStr WRITE setMeasurementIdStr)
    Q_PROPERTY(QString DeviceIdStr READ getDeviceIdStr WRITE setDeviceIdStr)
    Q_PROPERTY(uint trackId READ getTrackId WRITE setTrackId)
    Q_PROPERTY(uint trackXId READ getTrackXId WRITE setTrackXId)
    Q_PROPERTY(uint trackYId READ getTrackYId WRITE setTrackYId)
    Q_PROPERTY(uint trackZId READ getTrackZId WRITE setTrackZId)
    Q_PROPERTY(bool xAxisTimeFormat READ getXAxisTimeFormat WRITE setXAxisTimeFormat)
    Q_PROPERTY(int rangeLeft READ getRangeLeft WRITE setRangeLeft)
    Q_PROPERTY(int rangeRight READ getRangeRight WRITE setRangeRight)
    Q_PROPERTY(uint correctGapsAfterSecs READ getCorrectGapsAfterSecs WRITE setCorrectGapsAfterSecs)
    Q_PROPERTY(double gapCorrectionValue READ getGapCorrectionValue WRITE setGapCorrectionValue)
    Q_PROPERTY(uint downsamplingFactor READ getDownsamplingFactor WRITE setDownsamplingFactor)
    Q_PROPERTY(uint columns READ getColumns WRITE setColumns)

public:
    explicit PlotterBackendParameters(QObject* parent = nullptr);
    // A copy carries the request without its pie and scatter series, with gap marking off and a
    // column for every sample; never the parent.
    PlotterBackendParameters(const PlotterBackendParameters& other);
    PlotterBackendParameters& operator=(const PlotterBackendParameters& other);

    QVariantList getSeries2D() const { return m_series2D; }
    void setSeries2D(const QVariantList& series) { m_series2D = series; }
    QtCharts::QPieSeries* getSeriesPie() const { return m_seriesPie; }
    void setSeriesPie(QtCharts::QPieSeries* series) { m_seriesPie = series; }
    QtDataVisualization::QAbstract3DSeries* getSeries3D() const { return m_series3D; }
    void setSeries3D(QtDataVisualization::QAbstract3DSeries* series) { m_series3D = series; }
    QString getMeasurementIdStr() const { return m_measurementIdStr; }
    void setMeasurementIdStr(const QString& id) { m_measurementIdStr = id; }
    QString getDeviceIdStr() const { return m_deviceIdStr; }
    void setDeviceIdStr(const QString& id) { m_deviceIdStr = id; }
    // The ids read as hexadecimal numbers: 0 when empty or not hexadecimal.
    quint64 measurementId() const;
    quint64 deviceSerial() const;
    uint getTrackId() const { return m_trackId; }
    void setTrackId(uint id) { m_trackId = quint16(id); }
    uint getTrackXId() const { return m_trackXId; }
    void setTrackXId(uint id) { m_trackXId = quint16(id); }
    uint getTrackYId() const { return m_trackYId; }
    void setTrackYId(uint id) { m_trackYId = quint16(id); }
    uint getTrackZId() const { return m_trackZId; }
    void setTrackZId(uint id) { m_trackZId = quint16(id); }
    bool getXAxisTimeFormat() const { return m_xAxisTimeFormat; }
    void setXAxisTimeFormat(bool time) { m_xAxisTimeFormat = time; }
    int getRangeLeft() const { return m_rangeLeft; }
    void setRangeLeft(int sample) { m_rangeLeft = sample; }
    int getRangeRight() const { return m_rangeRight; }
    void setRangeRight(int sample) { m_rangeRight = sample; }
    uint getCorrectGapsAfterSecs() const { return m_correctGapsAfterSecs; }
    void setCorrectGapsAfterSecs(uint seconds) { m_correctGapsAfterSecs = seconds; }
    double getGapCorrectionValue() const { return m_gapCorrectionValue; }
    void setGapCorrectionValue(double value) { m_gapCorrectionValue = value; }
    // How many sample numbers of the range a column spans when the columns are not given; 0 is taken
    // as 1: a column for every sample.
    uint getDownsamplingFactor() const { return m_downsamplingFactor; }
    void setDownsamplingFactor(uint factor) { m_downsamplingFactor = factor == 0 ? 1 : factor; }
    // The pixel columns the range's x span is divided into, each keeping its first, last, lowest and
    // highest point; 0: columns of downsamplingFactor samples.
    uint getColumns() const { return m_columns; }
    void setColumns(uint columns) { m_columns = columns; }

private:
    QVariantList m_series2D;
    QtCharts::QPieSeries* m_seriesPie = nullptr;
    QtDataVisualization::QAbstract3DSeries* m_series3D = nullptr;
    QString m_measurementIdStr;
    QString m_deviceIdStr;
    quint16 m_trackId = 0;
    quint16 m_trackXId = 0;
    quint16 m_trackYId = 0;
    quint16 m_trackZId = 0;
    bool m_xAxisTimeFormat = false;
    qint32 m_rangeLeft = 0;
    qint32 m_rangeRight = 0;
    quint32 m_correctGapsAfterSecs = 0;
    double m_gapCorrectionValue = 0.0;
    quint32 m_downsamplingFactor = 1;
    quint32 m_columns = 0;
};

Q_DECLARE_METATYPE(PlotterBackendParameters)
