// The plot data of stored tracks: line points with their range, neighbours, gap markers, pixel columns
// and time axis, each line request answered once with the bounds of its points, a series taking the points
// of its latest request only; pies, scatters and bar sets;
// axis units; chart objects changed only in their own thread; requests
// deleted once served; measurements held while read.
#include "measurement.h"
#include "measurementcontroller.h"
#include "plotcolumns.h"
#include "plotlinebuilder.h"
#include "plotterbackend.h"
#include "plotterbackendparameters.h"
#include "poolstall.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"

#include <QApplication>
#include <QtCharts/QBarSet>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtDataVisualization/QScatterDataProxy>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

// Drives the plotter back end from the chart side: a test stores samples in a fresh measurement,
// fills a request that names measurement, device and track, hands it over, and reads what arrived
// in the chart object. Most requests are served asynchronously, so the tests watch the request's
// deletion and run the event loop until it is gone. Line requests are also judged by the signal
// that answers them. Bar sets, units and the copying of a request are checked by direct calls, and
// the column reduction is fed by hand as well as through whole requests.
QT_CHARTS_USE_NAMESPACE
using namespace QtDataVisualization;

using Points = QVector<QPointF>;
// Lets the point list be a column of test data: addColumn and QFETCH carry it by its meta type.
Q_DECLARE_METATYPE(Points)

namespace {
// Requests carry ids as hexadecimal text without a prefix, so this one appears as "be11" wherever
// a test writes it out.
constexpr quint64 kSerial = 0xbe11;
constexpr quint16 kLine = 272;
constexpr quint16 kMap = 2049;
// A fixed start on a whole second: 500 ms steps on the time axis give exact expected values, and
// milliseconds of this size are still exact in a double.
const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);

// Points as text, so that a failure shows them.
QStringList text(const Points& points)
{
    // Comparing this text also rounds: x to one decimal, y to six significant digits. A stray NaN
    // would show as readable text in the failure.
    QStringList result;
    for (const QPointF& p : points)
        result << QString::number(p.x(), 'f', 1) + "," + QString::number(p.y());
    return result;
}
} // namespace

// The fixture of all tests. init and cleanup run around every data row, not only around every test
// function, so a row may change the measurement's rate or type without affecting the next one.
class TestPlotterBackend : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void lineSeries_data();
    void lineSeries();
    void columnsKeepTheExtremes_data();
    void columnsKeepTheExtremes();
    void columnsLeaveOutNaN_data();
    void columnsLeaveOutNaN();
    void timesCountAtTheTracksRate_data();
    void timesCountAtTheTracksRate();
    void refusedRequestsChangeNothing_data();
    void refusedRequestsChangeNothing();
    void pieSlicesInReversedKeyOrder();
    void scatterPairsByPosition();
    void barPerSampleInOrder();
    void copyCarriesTheRequestOnly();
    void axisUnits_data();
    void axisUnits();
    void deletedSeriesIsSkipped();
    void olderAnswerLeavesTheSeries();
    void heldMeasurementOutlivesAReload();

private:
    Track* addTrack(quint16 id, const QMap<quint32, double>& samples, quint64 serial = kSerial);
    // Hands the request over and waits until the back end let it go.
    void serve(void (PlotterBackend::*update)(PlotterBackendParameters*), PlotterBackendParameters* params);
    PlotterBackendParameters* lineRequest(QLineSeries* series);
    // The one answer to a line request: its bounds, with as many points as it reports put into the series.
    static void checkAnswer(const QSignalSpy& answers, const PlotterBackendParameters* params,
                            const QLineSeries& series, bool changed);

    // Constructed once with the test object and shared by all rows. As it is declared before the
    // controller and the back end, it is also destroyed after them.
    TestEnv m_env;
    std::unique_ptr<MeasurementController> m_controller;
    std::unique_ptr<PlotterBackend> m_backend;
    // Not owned here: init hands it to the controller, and a reload of the controller can free it.
    // It must not be used after that until the next init sets a new one.
    Measurement* m_measurement = nullptr;
    bool m_offThread = false;
    // Each test its own measurement: what one leaves stored never reaches the next.
    quint64 m_id = 0x5a00;
};

void TestPlotterBackend::initTestCase()
{
    // Only debug output is silenced. Warnings must still come through, as
    // refusedRequestsChangeNothing waits for their exact text.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
}

void TestPlotterBackend::init()
{
    m_controller = std::make_unique<MeasurementController>();
    m_backend = std::make_unique<PlotterBackend>(m_controller.get());
    // The id is raised before use, so the first row gets 0x5a01.
    m_measurement = new Measurement(nullptr, ++m_id);
    m_measurement->setStartTime(kStart);
    // At 2 samples a second, sample n lies n * 500 ms after the start, and a gap limit of 1 s
    // equals 2 sample numbers. Expected values in lineSeries_data rest on this rate.
    m_measurement->setSamplingRate(2);
    m_controller->addMeasurementOnHostToList(m_measurement);
    // Requests name the measurement by its id only, so it has to be found through the controller
    // before any test can work.
    QVERIFY(m_controller->getMeasurement(m_id));
    m_offThread = false;
}

void TestPlotterBackend::cleanup()
{
    // The back end goes first, because it was built on a plain pointer to the controller.
    m_backend.reset();
    m_controller.reset();
    QVERIFY2(!m_offThread, "a chart object was changed outside its thread");
}

// Stores the samples under the given device and track, creating either if needed; a second call
// with the same id adds to the existing track. The map keeps sample numbers unique and ascending.
Track* TestPlotterBackend::addTrack(quint16 id, const QMap<quint32, double>& samples, quint64 serial)
{
    m_measurement->addDevice(serial);
    TrackList* list = m_measurement->getDeviceTrackList(serial);
    Track* track = list->hasTrack(id) ? list->getTrack(id) : list->AddTrack(id, 1, 4, 0);
    // keys() and values() both follow the ascending key order, so index i in the two vectors
    // belongs to the same sample.
    const QVector<quint32> numbers = samples.keys().toVector();
    const QVector<double> values = samples.values().toVector();
    track->addScalarSamples(numbers.constData(), values.constData(), numbers.size());
    return track;
}

void TestPlotterBackend::serve(void (PlotterBackend::*update)(PlotterBackendParameters*),
                               PlotterBackendParameters* params)
{
    // Taken before the hand-over, since the back end deletes the request. Once it is served,
    // params is only an address and must not be dereferenced.
    QPointer<PlotterBackendParameters> watched(params);
    (m_backend.get()->*update)(params);
    // The wait runs the event loop, which the posted chart changes and the deletion of the request
    // both need. A plain sleep here would never see the request go.
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 20000);
    // Chart changes were posted before the request's deletion.
    QCoreApplication::processEvents();
}

// Fills in only what a line request must name: series, measurement, device and track. Range, gaps,
// columns and axis format stay at their defaults, and the caller sets those it is about before
// handing the request over. The test never deletes it.
PlotterBackendParameters* TestPlotterBackend::lineRequest(QLineSeries* series)
{
    PlotterBackendParameters* params = m_backend->getParams();
    params->setSeries2D({ QVariant::fromValue<QObject*>(series) });
    params->setMeasurementIdStr(QString::number(m_id, 16));
    params->setDeviceIdStr(QString::number(kSerial, 16));
    params->setTrackId(kLine);
    return params;
}

// The signal carries the request, the bounds and the number of points, in this order. A request
// that changed nothing is answered too, with a count of 0; its bounds are not looked at.
void TestPlotterBackend::checkAnswer(const QSignalSpy& answers, const PlotterBackendParameters* params,
                                     const QLineSeries& series, bool changed)
{
    QCOMPARE(answers.count(), 1);
    // The request is gone by now: its address is compared, not the object.
    QCOMPARE(*static_cast<PlotterBackendParameters* const*>(answers.first().at(0).constData()), params);
    // The top of the rectangle is the lowest y value and the bottom the highest, as y grows
    // downwards in a QRectF but upwards in a chart.
    const QRectF bounds = answers.first().at(1).toRectF();
    const int count = answers.first().at(2).toInt();
    if (!changed) {
        QCOMPARE(count, 0);
        return;
    }
    // Gap markers are points like the others here: they count in the total, and their value of -1
    // widens the bounds.
    const Points points = series.pointsVector();
    QCOMPARE(count, points.size());
    // The first point seeds all four extremes, so the series must hold at least one point.
    // lineSeries has compared the points with the expected ones before it gets here.
    double left = points.first().x(), right = left, low = points.first().y(), high = low;
    for (const QPointF& p : points) {
        // The comparison at the end would catch a point outside as well, but this one names the
        // point.
        QVERIFY2(p.x() >= bounds.left() && p.x() <= bounds.right() && p.y() >= bounds.top() && p.y() <= bounds.bottom(),
                 qPrintable(text({ p }).join(' ')));
        left = qMin(left, p.x());
        right = qMax(right, p.x());
        low = qMin(low, p.y());
        high = qMax(high, p.y());
    }
    // And no wider than they are.
    QCOMPARE(bounds, QRectF(QPointF(left, low), QPointF(right, high)));
}

// Each row is one stored track, one request and the points the series must hold afterwards. An end
// of 0..0 stands for the whole track, so a range of sample 0 alone cannot be asked for.
void TestPlotterBackend::lineSeries_data()
{
    QTest::addColumn<QVector<quint32>>("numbers");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<uint>("gapSecs");
    QTest::addColumn<uint>("factor");
    QTest::addColumn<bool>("time");
    QTest::addColumn<Points>("expected");
    // Values are ten times the sample number; markers read -1; the rate is 2 a second, so a
    // gap limit of 1 s is 2 sample numbers.
    const QVector<quint32> ten { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    QTest::newRow("0..0 is the whole track") << ten << 0 << 0 << 0u << 1u << false
                                             << Points { { 0, 0 }, { 1, 10 }, { 2, 20 }, { 3, 30 }, { 4, 40 },
                                                         { 5, 50 }, { 6, 60 }, { 7, 70 }, { 8, 80 }, { 9, 90 } };
    // Samples 2 and 7 lie outside 3..6 but are included, so that the line runs on to both edges of
    // the visible range.
    QTest::newRow("neighbours lead and trail without gap marking")
            << ten << 3 << 6 << 0u << 1u << false
            << Points { { 2, 20 }, { 3, 30 }, { 4, 40 }, { 5, 50 }, { 6, 60 }, { 7, 70 } };
    QTest::newRow("negative start is 0") << ten << -5 << 2 << 0u << 1u << false
                                         << Points { { 0, 0 }, { 1, 10 }, { 2, 20 }, { 3, 30 } };
    // From 2 to 10 are 8 numbers, more than the limit of 2, so the line drops to the marker value
    // at 3 and rises again from 9. After the last sample, 11, come a marker at 12 and one back at
    // 11.
    QTest::newRow("markers around a gap and after the last sample")
            << QVector<quint32> { 0, 1, 2, 10, 11 } << 0 << 0 << 1u << 1u << false
            << Points { { 0, 0 },   { 1, 10 },  { 2, 20 },   { 3, -1 }, { 9, -1 },
                        { 10, 100 }, { 11, 110 }, { 12, -1 }, { 11, -1 } };
    // The neighbour, sample 0, lies 10 numbers before the range, beyond the limit of 2. Its place
    // is taken by a marker at the range start, x = 10, followed by the one just before the gap's
    // end, x = 9. The x values therefore step back once at each end of the line.
    QTest::newRow("a gap before the range start moves the lead point")
            << QVector<quint32> { 0, 10, 11 } << 10 << 11 << 1u << 1u << false
            << Points { { 10, -1 }, { 9, -1 }, { 10, 100 }, { 11, 110 }, { 12, -1 }, { 11, -1 } };
    // A factor of n: columns of n sample numbers, each keeping its first, last, lowest and highest.
    QTest::newRow("columns of five samples keep their ends")
            << ten << 0 << 0 << 0u << 5u << false << Points { { 0, 0 }, { 4, 40 }, { 5, 50 }, { 9, 90 } };
    // No column holds more samples than the four it may keep, so none is dropped: sample 1 stays
    // although it is neither an end nor an extreme of 0..2. In the row before, five samples in a
    // column shrink to two.
    QTest::newRow("columns of three samples keep them all")
            << QVector<quint32> { 0, 1, 2, 3, 10, 11, 12, 13, 14, 15 } << 0 << 0 << 1u << 3u << false
            << Points { { 0, 0 },     { 1, 10 },   { 2, 20 },   { 3, 30 },   { 4, -1 },  { 9, -1 },  { 10, 100 },
                        { 11, 110 }, { 12, 120 }, { 13, 130 }, { 14, 140 }, { 15, 150 }, { 16, -1 }, { 15, -1 } };
    // Filled in pairs, 0, 20, 1, 21 and so on, then sorted into the runs 0..9 and 20..29. The
    // markers at 10 and 19 fall into the empty column between them and both survive the reduction.
    QVector<quint32> twoRuns;
    for (quint32 n = 0; n < 10; ++n)
        twoRuns << n << n + 20;
    std::sort(twoRuns.begin(), twoRuns.end());
    QTest::newRow("the marks of a gap are points of their columns")
            << twoRuns << 0 << 0 << 1u << 10u << false
            << Points { { 0, 0 },     { 9, 90 },   { 10, -1 }, { 19, -1 },
                        { 20, 200 }, { 29, 290 }, { 30, -1 }, { 29, -1 } };
    // At 2 samples a second, sample 3 lies 3 * 1000 / 2 = 1500 ms after the start.
    const double t0 = double(kStart.toMSecsSinceEpoch());
    QTest::newRow("time axis") << QVector<quint32> { 0, 1, 3 } << 0 << 0 << 0u << 1u << true
                               << Points { { t0, 0 }, { t0 + 500, 10 }, { t0 + 1500, 30 } };
    // The placeholder point lineSeries puts into the series beforehand. Finding it again shows
    // that the request left the series alone; an emptied series would not pass.
    const Points untouched { { -7, -7 } };
    QTest::newRow("a range without samples") << ten << 20 << 30 << 0u << 1u << false << untouched;
    QTest::newRow("right end below the left end") << ten << 5 << 3 << 0u << 1u << false << untouched;
    // Only a negative start is read as 0. If the end were treated alike, -5..-1 would become 0..0
    // and bring the whole track.
    QTest::newRow("both ends negative") << ten << -5 << -1 << 0u << 1u << false << untouched;
}

void TestPlotterBackend::lineSeries()
{
    QFETCH(QVector<quint32>, numbers);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(uint, gapSecs);
    QFETCH(uint, factor);
    QFETCH(bool, time);
    QFETCH(Points, expected);
    QMap<quint32, double> samples;
    for (quint32 n : numbers)
        samples.insert(n, n * 10.0);
    addTrack(kLine, samples);

    QLineSeries series;
    // One point no track contains, so that replaced, cleared and untouched series can be told
    // apart.
    series.append(-7, -7);
    connect(&series, &QXYSeries::pointsReplaced, this,
            [this] { m_offThread |= QThread::currentThread() != qApp->thread(); });
    PlotterBackendParameters* params = lineRequest(&series);
    params->setRangeLeft(left);
    params->setRangeRight(right);
    params->setCorrectGapsAfterSecs(gapSecs);
    params->setGapCorrectionValue(-1);
    params->setDownsamplingFactor(factor);
    params->setXAxisTimeFormat(time);
    // Has to exist before the hand-over, because the answer comes while serve is waiting.
    QSignalSpy answers(m_backend.get(), &PlotterBackend::lineSeriesUpdated);
    serve(&PlotterBackend::updateXYParallel, params);
    QCOMPARE(text(series.pointsVector()), text(expected));
    checkAnswer(answers, params, series, expected != Points { { -7, -7 } });
}

// A signal far denser than the pixel columns: every column's points are its first and last sample
// and its extremes, in time order, at most four; a line through them covers what a line through
// every sample covers. A column is an equal share of the x range from the first to the last sample.
void TestPlotterBackend::columnsKeepTheExtremes_data()
{
    // The rows differ in how the columns are asked for: by a factor in sample numbers, by a number
    // of pixel columns, or by pixel columns on a time axis.
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("time");
    QTest::addColumn<bool>("byColumns");
    QTest::addColumn<quint16>("rate");
    for (const char* signal : { "saw-tooth", "spike train" }) {
        QTest::addRow("%s, samples a column", signal) << signal << false << false << quint16(2);
        QTest::addRow("%s, pixel columns", signal) << signal << false << true << quint16(2);
        // A third of a millisecond does not divide: the times are rounded down.
        QTest::addRow("%s, time of day", signal) << signal << true << true << quint16(3);
    }
}

// Sorts stored samples and delivered points into the same 60 columns by its own arithmetic, then
// compares them column by column. It shares no code with the reduction under test, so an error
// there cannot hide in the expected values.
void TestPlotterBackend::columnsKeepTheExtremes()
{
    QFETCH(QString, signal);
    QFETCH(bool, time);
    QFETCH(bool, byColumns);
    QFETCH(quint16, rate);
    // 60 columns of 1000 samples each, 60000 in all.
    constexpr int kColumns = 60;
    constexpr int kSamples = kColumns * 1000;
    m_measurement->setSamplingRate(rate);
    QMap<quint32, double> samples;
    for (quint32 n = 0; n < kSamples; ++n) {
        // A period shorter than a column, not a divisor of it; a lone spike now and then, up and
        // down in turn, the last sample one of them.
        const double value = signal == "saw-tooth" ? -500.0 + (n % 997) * 0.5
                                                   : ((kSamples - 1 - n) % 1013 == 0 ? ((n / 1013) % 2 ? 900.0 : -700.0)
                                                                                     : 1.0);
        // The saw-tooth runs from -500 to -2, never reaching 0, so a highest value that started
        // from 0 would be noticed. The last spike is sample 59999: 59999 / 1013 is 59, an odd
        // number, so it points up to 900.
        samples.insert(n, value);
    }
    addTrack(kLine, samples);
    QLineSeries series;
    PlotterBackendParameters* params = lineRequest(&series);
    params->setXAxisTimeFormat(time);
    // Both ways must give the same columns here: 60000 / 60 makes a factor of 1000 sample numbers.
    if (byColumns)
        params->setColumns(kColumns);
    else
        params->setDownsamplingFactor(kSamples / kColumns);
    serve(&PlotterBackend::updateXYParallel, params);

    const auto xOf = [&](quint32 n) {
        // Whole-number division rounds the time down: at 3 samples a second, sample 2 lies 2000 /
        // 3 = 666 ms after the start.
        return time ? double(qint64(quint64(n) * 1000u / rate) + kStart.toMSecsSinceEpoch()) : double(n);
    };
    const double left = xOf(0);
    const double right = xOf(kSamples - 1);
    const auto columnOf = [&](double x) {
        // The last sample gives exactly 1 * 60 = 60, one past the last column, and is pulled back
        // to 59. Sample 999 falls into column 0 and sample 1000 into column 1, just as a factor of
        // 1000 divides them.
        return qBound(0, int(std::floor((x - left) / (right - left) * kColumns)), kColumns - 1);
    };
    // What was stored in a column, beside what the series received for it.
    struct Column
    {
        QVector<QPointF> samples;
        QVector<QPointF> points;
    };
    QVector<Column> columns(kColumns);
    // The map is walked in ascending order, so the first and last entry of a column's samples are
    // its ends in time.
    for (auto it = samples.cbegin(); it != samples.cend(); ++it)
        columns[columnOf(xOf(it.key()))].samples.append(QPointF(xOf(it.key()), it.value()));
    const Points points = series.pointsVector();
    for (int i = 0; i < points.size(); ++i) {
        if (i > 0)
            QVERIFY2(points.at(i).x() >= points.at(i - 1).x(), qPrintable(text(points.mid(i - 1, 2)).join(' ')));
        columns[columnOf(points.at(i).x())].points.append(points.at(i));
    }
    // The last sample is a lone spike in the spike train, so losing it would show. No gap limit is
    // set, so no markers follow it.
    QCOMPARE(points.last(), QPointF(right, samples.last()));
    for (int c = 0; c < kColumns; ++c) {
        const Column& column = columns.at(c);
        const auto low = [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); };
        // The check for an empty column must come first: the extremes below are read through
        // iterators that need at least one point.
        QVERIFY2(!column.points.isEmpty() && column.points.size() <= 4,
                 qPrintable(QString("column %1: %2").arg(c).arg(text(column.points.mid(0, 8)).join(' '))));
        QVERIFY2(column.points.contains(column.samples.first()) && column.points.contains(column.samples.last()),
                 qPrintable(QString("column %1 lacks its ends: %2").arg(c).arg(text(column.points.mid(0, 8)).join(' '))));
        // A kept point has to be a stored sample, not an average or an interpolated value.
        for (const QPointF& p : column.points)
            QVERIFY(column.samples.contains(p));
        QCOMPARE(std::min_element(column.points.cbegin(), column.points.cend(), low)->y(),
                 std::min_element(column.samples.cbegin(), column.samples.cend(), low)->y());
        QCOMPARE(std::max_element(column.points.cbegin(), column.points.cend(), low)->y(),
                 std::max_element(column.samples.cbegin(), column.samples.cend(), low)->y());
    }
}

// Values that are no number (a computed track may hold them) are left out of the columns and of a
// line's neighbours: they win no comparison, so one first in a column would otherwise hide the
// column's lowest and highest.
void TestPlotterBackend::columnsLeaveOutNaN_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<int>("columns");
    QTest::addColumn<Points>("expected");
    // The ends move inwards to the first and last real numbers, 1 at x = 1 and 0 at x = 5. With 5
    // as the highest and -3 as the lowest, only the 2 at x = 4 is dropped.
    QTest::newRow("NaN first") << QVector<double> { nan, 1, 5, -3, 2, 0 } << 1
                               << Points { { 1, 1 }, { 2, 5 }, { 3, -3 }, { 5, 0 } };
    QTest::newRow("NaN in the middle") << QVector<double> { 1, nan, -2 } << 1 << Points { { 0, 1 }, { 2, -2 } };
    QTest::newRow("NaN in the middle of a long column")
            << QVector<double> { 1, 5, nan, -3, 2, nan, 0 } << 1 << Points { { 0, 1 }, { 1, 5 }, { 3, -3 }, { 6, 0 } };
    QTest::newRow("all NaN") << QVector<double> { nan, nan, nan, nan, nan, nan } << 1 << Points {};
    // Over x from 0 to 8, two columns are 4 wide: x = 0..3 holds only NaN and gives no point, x =
    // 4 begins the second column. That one keeps its ends 4 and 3, its lowest 1 and its highest 7,
    // and drops the 2.
    QTest::newRow("a column of NaN keeps nothing")
            << QVector<double> { nan, nan, nan, nan, 4, 1, 7, 2, 3 } << 2
            << Points { { 4, 4 }, { 5, 1 }, { 6, 7 }, { 8, 3 } };
    QTest::newRow("a spike after a NaN") << QVector<double> { nan, 0, 0, 0, 900, 0, -700, 0, 0 } << 1
                                         << Points { { 1, 0 }, { 4, 900 }, { 6, -700 }, { 8, 0 } };
}

// Checks the same values twice: fed straight into the columns, then as a track's samples through
// the line builder, which adds the neighbours.
void TestPlotterBackend::columnsLeaveOutNaN()
{
    QFETCH(QVector<double>, values);
    QFETCH(int, columns);
    QFETCH(Points, expected);
    PlotColumns gathered(0, values.size() - 1, quint32(columns));
    for (int i = 0; i < values.size(); ++i)
        gathered.add(QPointF(i, values.at(i)));
    QCOMPARE(text(gathered.finish()), text(expected));

    // The same samples as numbers 1 .. n of a line whose neighbours, 0 and n + 1, are NaN too: the
    // line has the same points, one further right, and finite bounds.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QList<uint> numbers;
    for (int i = 0; i < values.size(); ++i)
        numbers << uint(i + 1);
    const PlotLineBuilder builder(PlotLineBuilder::Axis(), PlotLineBuilder::Gaps(),
                                  PlotLineBuilder::Columns { quint32(columns), 1 });
    const Points line = builder.points(numbers, values.toList(), 1, uint(values.size()), { true, 0, nan },
                                       { true, uint(values.size() + 1), nan });
    Points shifted;
    // Index i became sample number i + 1, so each expected point moves by one in x and keeps its
    // value.
    for (const QPointF& p : expected)
        shifted << p + QPointF(1, 0);
    QCOMPARE(text(line), text(shifted));
    // The row of NaN alone leaves a line without points, and its bounds must be numbers even then.
    const QRectF bounds = PlotLineBuilder::bounds(line);
    QVERIFY(!std::isnan(bounds.top()) && !std::isnan(bounds.bottom()));
}

void TestPlotterBackend::timesCountAtTheTracksRate_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("trackId");
    QTest::addColumn<quint32>("lastSample");
    // Each track's last sample lies 67 s after the start: a BRANDEL recording at 100 Hz, and its
    // positioning system's speed counted at 20 Hz.
    QTest::newRow("BRANDEL accelerometer") << 2 << int(kLine) << 6700u;
    // 1340 samples at 20 Hz are 67 s. Counted at the measurement's own 100 Hz, the same track
    // would end after 13.4 s.
    QTest::newRow("BRANDEL positioning speed") << 2 << 1331 << 1340u;
    QTest::newRow("ORVIK accelerometer") << 0 << int(kLine) << 6700u;
}

void TestPlotterBackend::timesCountAtTheTracksRate()
{
    QFETCH(int, type);
    QFETCH(int, trackId);
    QFETCH(quint32, lastSample);
    m_measurement->setMeasurementType(type);
    // The same rate is set for every row, so the positioning track can only come out right if its
    // own rate is used instead.
    m_measurement->setSamplingRate(100);
    addTrack(quint16(trackId), { { 0, 1.0 }, { lastSample / 2, 2.0 }, { lastSample, 3.0 } });
    QLineSeries series;
    PlotterBackendParameters* params = lineRequest(&series);
    params->setTrackId(trackId);
    params->setXAxisTimeFormat(true);
    serve(&PlotterBackend::updateXYParallel, params);
    const Points points = series.pointsVector();
    QVERIFY(!points.isEmpty());
    QCOMPARE(qint64(points.first().x()), kStart.toMSecsSinceEpoch());
    QCOMPARE(qint64(points.last().x()), kStart.addSecs(67).toMSecsSinceEpoch());
}

// "own" stands for the measurement's id, which changes with every row and so cannot be written
// into the data. An empty log means that the request is turned down without an expected warning.
void TestPlotterBackend::refusedRequestsChangeNothing_data()
{
    QTest::addColumn<QString>("measurement");
    QTest::addColumn<QString>("device");
    QTest::addColumn<uint>("track");
    QTest::addColumn<QString>("log");
    QTest::newRow("no track") << "own" << "be11" << 0u << "invalid track id, abort";
    QTest::newRow("empty device") << "own" << "" << 272u << "invalid device id, abort";
    QTest::newRow("device not hexadecimal") << "own" << "zz" << 272u << "invalid device id, abort";
    QTest::newRow("unknown measurement") << "77" << "be11" << 272u << "Measurement 77 not found in plotter backend, abort.";
    // Text that is no hexadecimal number reads as 0, which is the id the warning then names.
    QTest::newRow("measurement not hexadecimal") << "-" << "be11" << 272u << "Measurement 0 not found in plotter backend, abort.";
    QTest::newRow("device without a track list") << "own" << "c0de" << 272u << "";
    QTest::newRow("track not in the list") << "own" << "be11" << 273u << "";
}

void TestPlotterBackend::refusedRequestsChangeNothing()
{
    QFETCH(QString, measurement);
    QFETCH(QString, device);
    QFETCH(uint, track);
    QFETCH(QString, log);
    addTrack(kLine, { { 0, 1.0 }, { 1, 2.0 } });
    // Kept to show that looking up an unknown device, such as c0de, does not add an empty track
    // list for it.
    const QList<quint64> lists = m_measurement->getTrackListSerials();
    QLineSeries series;
    series.append(-7, -7);
    PlotterBackendParameters* params = lineRequest(&series);
    params->setMeasurementIdStr(measurement == "own" ? QString::number(m_id, 16) : measurement);
    params->setDeviceIdStr(device);
    params->setTrackId(track);
    if (!log.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, log.toUtf8().constData());
    QSignalSpy answers(m_backend.get(), &PlotterBackend::lineSeriesUpdated);
    serve(&PlotterBackend::updateXYParallel, params);
    QCOMPARE(m_measurement->getTrackListSerials(), lists);
    QCOMPARE(series.pointsVector(), Points({ { -7, -7 } }));
    // A refused request still gets its one answer, so whoever waits for the signal is not left
    // waiting.
    checkAnswer(answers, params, series, false);
}

// The keys of both samples end up in one pie: a and b from sample 1, c from sample 4. In reversed
// key order that is c, b, a. A value that cannot be read as a number gives a slice of size 0, and
// the old slice is gone.
void TestPlotterBackend::pieSlicesInReversedKeyOrder()
{
    m_measurement->addDevice(kSerial);
    Track* tags = m_measurement->getDeviceTrackList(kSerial)->AddTrack(kMap, 1, 4, 0);
    tags->AddVariantMapSample(1, { { "b", 2 }, { "a", 1.5 } });
    tags->AddVariantMapSample(4, { { "c", "not a number" } });
    QPieSeries pie;
    pie.append("stale", 9);
    QSignalSpy complete(m_backend.get(), &PlotterBackend::pieSeriesUpdateComplete);
    PlotterBackendParameters* params = m_backend->getParams();
    params->setSeriesPie(&pie);
    params->setMeasurementIdStr(QString::number(m_id, 16));
    params->setDeviceIdStr("be11");
    params->setTrackId(kMap);
    serve(&PlotterBackend::updatePieSeriesParallel, params);
    QCOMPARE(complete.count(), 1);
    QStringList labels;
    QList<qreal> sizes;
    for (QPieSlice* slice : pie.slices()) {
        labels << slice->label();
        sizes << slice->value();
    }
    QCOMPARE(labels, QStringList({ "c", "b", "a" }));
    QCOMPARE(sizes, QList<qreal>({ 0.0, 2.0, 1.5 }));
}

// The tracks hold 5, 7 and 6 samples under different numbers: x at 0, 3, 6, 9, 12, y at 0..6, z
// from 100 on. Matching by number would find no common sample; matching by position gives as many
// items as the shortest track, 5.
void TestPlotterBackend::scatterPairsByPosition()
{
    QMap<quint32, double> x, y, z;
    for (quint32 i = 0; i < 7; ++i) {
        if (i < 5)
            x.insert(i * 3, i);
        y.insert(i, 10.0 + i);
        if (i < 6)
            z.insert(100 + i, 20.0 + i);
    }
    addTrack(0x130, x);
    addTrack(0x131, y);
    addTrack(0x132, z);
    QScatter3DSeries series;
    PlotterBackendParameters* params = m_backend->getParams();
    params->setSeries3D(&series);
    params->setMeasurementIdStr(QString::number(m_id, 16));
    params->setDeviceIdStr("be11");
    params->setTrackXId(0x130);
    params->setTrackYId(0x131);
    params->setTrackZId(0x132);
    serve(&PlotterBackend::updateXYZParallel, params);
    // Asked for only after the update, so it is the proxy the series holds by then.
    QScatterDataProxy* proxy = series.dataProxy();
    QVERIFY(proxy);
    QCOMPARE(proxy->itemCount(), 5);
    // The fifth sample of each track, whatever its number: x 4 from sample 12, y 14 from sample 4,
    // z 24 from sample 104.
    QCOMPARE(proxy->itemAt(4)->position(), QVector3D(4, 14, 24));
    QCOMPARE(proxy->thread(), qApp->thread());
}

void TestPlotterBackend::barPerSampleInOrder()
{
    addTrack(0x8014, { { 150, 0.21 }, { 420, 0.25 }, { 700, 0.19 } });
    QBarSet set("gct");
    // More values than the track has samples: any left over would show in the count of 3.
    set.append({ 5, 5, 5, 5 });
    QSignalSpy added(&set, &QBarSet::valuesAdded);
    // A direct call without a request: the set is filled when it returns, so nothing is waited
    // for. The sample numbers 150, 420 and 700 only set the order of the bars.
    m_backend->updateBarSet(&set, QString::number(m_id, 16), "be11", 0x8014);
    QCOMPARE(set.count(), 3);
    QCOMPARE(set.at(0), 0.21);
    QCOMPARE(set.at(1), 0.25);
    QCOMPARE(set.at(2), 0.19);
    // One signal for index 0 and three values means the bars were added in one go, not one by one.
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.first().at(0).toInt(), 0);
    QCOMPARE(added.first().at(1).toInt(), 3);
}

// A copy takes over ids, range and axis format. The chart series, gap limit, factor and columns
// fall back to their defaults, so each of them is given another value in the original first.
void TestPlotterBackend::copyCarriesTheRequestOnly()
{
    QPieSeries pie;
    PlotterBackendParameters original;
    original.setSeriesPie(&pie);
    original.setTrackXId(3);
    original.setRangeLeft(-4);
    original.setDeviceIdStr("be11");
    original.setXAxisTimeFormat(true);
    original.setCorrectGapsAfterSecs(5);
    // A factor of 0 is raised to 1, the smallest column there is.
    original.setDownsamplingFactor(0);
    QCOMPARE(original.getDownsamplingFactor(), 1u);
    original.setDownsamplingFactor(4);
    original.setColumns(800);
    const PlotterBackendParameters copy(original);
    QCOMPARE(copy.getTrackXId(), 3u);
    QCOMPARE(copy.getRangeLeft(), -4);
    QCOMPARE(copy.getDeviceIdStr(), QStringLiteral("be11"));
    QVERIFY(copy.getXAxisTimeFormat());
    QCOMPARE(copy.getCorrectGapsAfterSecs(), 0u);
    QCOMPARE(copy.getDownsamplingFactor(), 1u);
    QCOMPARE(copy.getColumns(), 0u);
    QVERIFY(!copy.getSeriesPie());
}

// An empty unit has two causes, a known track without a unit and an id the catalogue lacks; the
// caller cannot tell them apart.
void TestPlotterBackend::axisUnits_data()
{
    QTest::addColumn<uint>("track");
    QTest::addColumn<QString>("unit");
    QTest::newRow("acceleration") << 272u << "g";
    QTest::newRow("angular rate") << 288u << "\u00B0/s";
    QTest::newRow("magnetic field") << 304u << "\u00B5T";
    QTest::newRow("heart rate") << 1552u << "bpm";
    QTest::newRow("ground contact time time") << 32790u << "s";
    QTest::newRow("no unit") << 320u << "";
    QTest::newRow("not in the catalogue") << 7u << "";
}

void TestPlotterBackend::axisUnits()
{
    QFETCH(uint, track);
    QFETCH(QString, unit);
    QCOMPARE(m_backend->axisUnit(track), unit);
}

// Does not use serve, because the series has to be deleted between the hand-over and the wait. The
// event loop does not run in between, so changes posted to this thread meet a series that is
// already gone.
void TestPlotterBackend::deletedSeriesIsSkipped()
{
    QMap<quint32, double> samples;
    for (quint32 n = 0; n < 20000; ++n)
        samples.insert(n, n);
    addTrack(kLine, samples);
    auto* series = new QLineSeries();
    PlotterBackendParameters* params = lineRequest(series);
    QPointer<PlotterBackendParameters> watched(params);
    m_backend->updateXYParallel(params);
    delete series;
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 20000);
    // Runs whatever is still posted for the deleted series before the test ends.
    QCoreApplication::processEvents();
}

// A series takes the points of the last request handed over for it: an older request that ends
// after the newer one leaves the series as the newer one made it, answered with no points.
void TestPlotterBackend::olderAnswerLeavesTheSeries()
{
    // The newer request needs a track of its own: on the slow track it would wait for the same
    // mutex, and neither request could finish.
    constexpr quint16 kOther = 273;
    Track* slow = addTrack(kLine, { { 0, 1.0 }, { 1, 2.0 } });
    addTrack(kOther, { { 0, 5.0 }, { 1, 6.0 }, { 2, 7.0 } });
    QLineSeries series;
    PlotterBackendParameters* older = lineRequest(&series);
    PlotterBackendParameters* newer = lineRequest(&series);
    newer->setTrackId(kOther);
    QPointer<PlotterBackendParameters> olderOut(older);
    QPointer<PlotterBackendParameters> newerOut(newer);
    QSignalSpy answers(m_backend.get(), &PlotterBackend::lineSeriesUpdated);
    {
        // The older request cannot read its track until the newer one is answered.
        QMutexLocker holdSlow(slow->getChunkListMutex());
        // The order of these two calls alone decides which request is the latest for the series.
        m_backend->updateXYParallel(older);
        m_backend->updateXYParallel(newer);
        QTRY_VERIFY_WITH_TIMEOUT(newerOut.isNull(), 20000);
    }
    // Outside the block the mutex is free again, so the older request can read its track and end
    // second.
    QTRY_VERIFY_WITH_TIMEOUT(olderOut.isNull(), 20000);
    QCOMPARE(text(series.pointsVector()), text({ { 0, 5 }, { 1, 6 }, { 2, 7 } }));
    QCOMPARE(answers.count(), 2);
    // The second answer belongs to the older request, which reports 0 points although its track
    // has two.
    QCOMPARE(answers.at(1).at(2).toInt(), 0);
}

// Reloads the controller while an update is still pending. The measurement must live until that
// update has read it, and be freed afterwards.
void TestPlotterBackend::heldMeasurementOutlivesAReload()
{
    addTrack(kLine, { { 0, 1.0 }, { 1, 2.0 } });
    QPointer<Measurement> held(m_measurement);
    QLineSeries series;
    PlotterBackendParameters* params = lineRequest(&series);
    QPointer<PlotterBackendParameters> watched(params);
    {
        PoolStall stall(30000);
        m_backend->updateXYParallel(params);
        m_controller->reloadStorables();
        // Runs the event loop for a while, so that a deletion already posted would take effect
        // before the check.
        QTest::qWait(50);
        QVERIFY2(held, "freed while an update still had to read it");
    }
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 20000);
    // Holding it must end as well: a measurement that stays alive after the request is gone fails
    // here.
    QTRY_VERIFY_WITH_TIMEOUT(held.isNull(), 20000);
    // The pending update still delivered both samples of the measurement the reload had let go.
    QCOMPARE(series.count(), 2);
}

// Supplies main with the application object, whose thread the tests compare against through qApp.
QTEST_MAIN(TestPlotterBackend)
#include "tst_plotterbackend.moc"
