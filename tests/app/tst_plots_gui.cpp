#include "corescreens.h"
#include "fixturemeasurement.h"
#include "fixtureprofiles.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "plotpresets.h"
#include "processorcontroller.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"
#include "workpool.h"

#include "poolstall.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGraphicsScene>
#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScopeGuard>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThreadPool>
#include <QtCharts/QChart>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QValueAxis>
#include <QtCharts/QXYSeries>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

// Every plot preset opens on a stored measurement of the general edition without a QML warning:
// a preset whose tracks the sensor has fills its chart from the plot back end; one whose first
// track is missing queues exactly the processors its table row names for every sensor that lacks
// it; without the track's samples the page names what is missing instead of drawing a chart. A line chart is fitted to all its
// points, each axis's range changed once a load, at most four points per pixel column of its plot area
// (asked again when resized), takes only the answer to its latest request, shows one x axis at a
// time, and its preset's button opens no second page while the first still waits for its points.
namespace {

constexpr quint64 kMeasurementId = 0x91a7;
constexpr quint64 kSerial = 0x51a1;
constexpr quint64 kOtherSerial = 0x51a2;
constexpr int kRate = 100;
// The temperature: several samples a pixel column, with a peak between the points that fitting by every
// other point sees.
constexpr quint32 kTemperatureSamples = 9001;
constexpr quint32 kPeak = 4001;
constexpr double kPeakValue = 80.0;
// An hour of one acceleration axis at 100 Hz, a slow wave within +-1 and one sample of a spike.
constexpr quint64 kHourId = 0x91a8;
constexpr quint32 kHourSamples = 360000;
constexpr quint32 kSpike = 200003;
constexpr double kSpikeValue = 40.0;
// A recording of the gyroscope alone, with the empty earth-referenced tracks an earlier run left.
constexpr quint64 kGyroscopeId = 0x91a9;
constexpr quint64 kOneSensorId = 0x91aa;

QtCharts::QChart* chartOf(QObject* item)
{
    auto* scene = item ? item->findChild<QGraphicsScene*>() : nullptr;
    for (QGraphicsItem* g : scene ? scene->items() : QList<QGraphicsItem*>()) {
        if (auto* chart = qobject_cast<QtCharts::QChart*>(g->toGraphicsObject()))
            return chart;
    }
    return nullptr;
}

QList<QtCharts::QXYSeries*> linesOf(QObject* item)
{
    QList<QtCharts::QXYSeries*> result;
    for (const QVariant& s : item->property("series").toList())
        result << qobject_cast<QtCharts::QXYSeries*>(s.value<QObject*>());
    return result;
}

// The x range an axis shows, times as milliseconds since the epoch.
QPair<double, double> rangeOf(QtCharts::QAbstractAxis* axis)
{
    if (auto* value = qobject_cast<QtCharts::QValueAxis*>(axis))
        return { value->min(), value->max() };
    return { 0, -1 };
}

// Notes every change of an axis's range.
std::unique_ptr<QSignalSpy> rangeSpy(QtCharts::QAbstractAxis* axis)
{
    return std::make_unique<QSignalSpy>(axis, SIGNAL(rangeChanged(qreal, qreal)));
}

// Stands in for the processor controller: records the queued processings.
class QueueRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList calls;
public Q_SLOTS:
    void addProcessingToQueueQml(const QString& measurementId, const QString& deviceId, const QString& processorId,
                                 bool liveMode)
    {
        calls << QStringList { measurementId, deviceId, processorId, liveMode ? "live" : "batch" }.join('/');
    }
};

// Notes whether a line chart says it is busy each time its plot area changes, just after the chart
// itself heard of the change.
class BusyOnResize : public QObject
{
    Q_OBJECT
public:
    explicit BusyOnResize(QObject* chart)
        : m_chart(chart)
    {
        connect(chart, SIGNAL(plotAreaChanged(QRectF)), this, SLOT(note()));
    }
    QList<bool> busy;
public Q_SLOTS:
    void note() { busy << m_chart->property("busy").toBool(); }

private:
    QObject* m_chart;
};

// Counts the frames a window swaps (on its render thread) and notes their count each time a signal of
// an object comes.
class FramesAtChange : public QObject
{
    Q_OBJECT
public:
    FramesAtChange(QQuickWindow* window, QObject* object, const char* signal)
    {
        connect(window, &QQuickWindow::frameSwapped, this, [this] { ++swapped; }, Qt::DirectConnection);
        connect(object, signal, this, SLOT(note()));
    }
    std::atomic<int> swapped { 0 };
    QList<int> noted;
public Q_SLOTS:
    void note() { noted << swapped.load(); }
};

// Reads every frame a window draws back from its OpenGL framebuffer, on its render thread, as it is
// about to be shown.
class FrameRecorder : public QObject
{
public:
    explicit FrameRecorder(QQuickWindow* window)
    {
        // A frame the render thread draws on its own (an animation it runs) follows no sync.
        m_synced = connect(window, &QQuickWindow::afterSynchronizing, this, [this] { ++m_syncs; }, Qt::DirectConnection);
        m_rendered = connect(window, &QQuickWindow::afterRendering, this, [this, window] {
            QMutexLocker lock(&m_mutex);
            QOpenGLContext* context = QOpenGLContext::currentContext();
            if (!context)
                return;
            const QSize size = window->size() * window->effectiveDevicePixelRatio();
            QImage image(size, QImage::Format_RGBA8888);
            context->functions()->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                                               image.bits());
            m_frames << image.mirrored().convertToFormat(QImage::Format_RGB32);
            m_syncsOf << m_syncs.load();
        }, Qt::DirectConnection);
    }
    // Not while a frame is being read back.
    ~FrameRecorder() override
    {
        stop();
        QMutexLocker lock(&m_mutex);
    }
    int count()
    {
        QMutexLocker lock(&m_mutex);
        return m_frames.size();
    }
    // The window's syncs of its items with their frames so far.
    int syncs() const { return m_syncs.load(); }
    // The first frame drawn after more than `syncs` syncs; -1 when none was.
    int firstAfter(int syncs)
    {
        QMutexLocker lock(&m_mutex);
        const auto found = std::find_if(m_syncsOf.begin(), m_syncsOf.end(), [syncs](int n) { return n > syncs; });
        return found == m_syncsOf.end() ? -1 : int(found - m_syncsOf.begin());
    }
    QList<QImage> take()
    {
        stop();
        QMutexLocker lock(&m_mutex);
        return std::move(m_frames);
    }

private:
    void stop()
    {
        disconnect(m_synced);
        disconnect(m_rendered);
    }

    QMetaObject::Connection m_synced;
    QMetaObject::Connection m_rendered;
    std::atomic<int> m_syncs { 0 };
    QMutex m_mutex;
    QList<QImage> m_frames;
    QList<int> m_syncsOf;
};

// What a frame shows of a chart view, beside the frame drawn once everything has settled: the dots of
// its lines (of their colours) within the plot area, and the pixels of the strips of axis labels beside and below
// it (labels and titles) that differ from the settled frame's.
struct ChartInFrame
{
    int lineDots = 0;
    int otherAxes = 0;
};

ChartInFrame chartInFrame(const QImage& image, const QImage& settled, QQuickItem* view)
{
    QList<QRgb> lines;
    for (QtCharts::QXYSeries* line : linesOf(view))
        lines << line->color().rgb();
    const QRect window(QPoint(0, 0), settled.size());
    const QRect chart = view->mapRectToScene(QRectF(0, 0, view->width(), view->height())).toRect();
    const QRect plot = view->mapRectToScene(view->property("plotArea").toRectF()).toRect();
    const QList<QRect> strips {
        QRect(QPoint(chart.left(), plot.top() - 8), QPoint(plot.left() - 2, plot.bottom() + 8)).intersected(window),
        QRect(QPoint(plot.left() - 8, plot.bottom() + 2), QPoint(plot.right() + 8, chart.bottom())).intersected(window)
    };
    const auto near = [](QRgb p, QRgb q, int tolerance) {
        return qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) <= tolerance;
    };
    ChartInFrame shown;
    for (int y = plot.top() + 1; y < plot.bottom(); ++y) {
        for (int x = plot.left() + 1; x < plot.right(); ++x)
            shown.lineDots += std::any_of(lines.begin(), lines.end(), [&](QRgb line) { return near(image.pixel(x, y), line, 30); });
    }
    for (const QRect& strip : strips) {
        for (int y = strip.top(); y <= strip.bottom(); ++y) {
            for (int x = strip.left(); x <= strip.right(); ++x)
                shown.otherAxes += !near(image.pixel(x, y), settled.pixel(x, y), 60);
        }
    }
    return shown;
}

// The frames a window drew until now, the last of them drawn once everything has settled: the page
// stack at rest and the chart's load over, its axes fitted and no resize waiting to ask again; one
// more frame then, after which that still holds.
QList<QImage> framesSettled(QQuickWindow* window, QQuickItem* view, FrameRecorder* frames)
{
    QObject* stack = ScreenRig::find(window, QStringLiteral("pageStack"));
    if (!stack)
        return {};
    const auto settled = [stack, view] {
        return !stack->property("busy").toBool() && view->property("fitted").toBool()
            && !view->property("busy").toBool();
    };
    QDeadlineTimer deadline(30000);
    while (QTest::qWaitFor(settled, int(qMax<qint64>(1, deadline.remainingTime())))) {
        const int before = frames->count();
        window->update();
        if (!QTest::qWaitFor([frames, before] { return frames->count() > before; }, 10000))
            return {};
        if (settled())
            return frames->take();
    }
    return {};
}

}

class TestPlots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void presetOpens_data();
    void presetOpens();
    void presetSaysWhatIsMissing_data();
    void presetSaysWhatIsMissing();
    void linePlotMarksTheGap();
    void linePlotShowsTheTimeOfDay();
    void linePlotAxesHoldEveryPoint_data();
    void linePlotAxesHoldEveryPoint();
    void linePlotTakesFourPointsAColumn();
    void linePlotAsksAgainWhenResized_data();
    void linePlotAsksAgainWhenResized();
    void linePlotDropsSupersededAnswers_data();
    void linePlotDropsSupersededAnswers();
    void timeOfDayLeavesOneXAxis();
    void linePlotFitsEachAxisOnce_data();
    void linePlotFitsEachAxisOnce();
    void linePlotSetsTheXAxisAhead_data();
    void linePlotSetsTheXAxisAhead();
    void secondClickWhileOutIsIgnored();
    void linesAreDrawnByTheGraphicsCard_data();
    void linesAreDrawnByTheGraphicsCard();
    void hourLongPlotShowsItsSpike();
    void chartShownOnceFitted();
    void firstFrameCarriesTheFinalAxes();
    void clickShowsTheChartInTheNextFrame();
    void presetShowsTheWait_data();
    void presetShowsTheWait();

private:
    bool writeMeasurement(MeasurementController* controller);
    bool writeHour(MeasurementController* controller);
    bool writeGyroscope(MeasurementController* controller);
    bool writeOneSensor(MeasurementController* controller);
    QObject* openPreset(int preset, QObject* processing, Measurement* measurement = nullptr);
    // The line chart of the acceleration preset once loaded, or null; its page in `page`.
    QObject* openAccelerationLines(QObject** page);
    // The line chart of a preset once all its points are there, or null; its page in `page`. With
    // `time`, switched to the time of day and filled again.
    QObject* openLines(int preset, QObject** page, bool time = false, Measurement* measurement = nullptr);
    // Zooms the line chart to the middle `part` of its plot area and asks for the view; false when
    // the chart refused.
    static bool zoomTo(QObject* item, double part);
    // Whether the series holds the view the x axis shows (of sample numbers), gathered in the pixel
    // columns the chart asked for, at most four points a column: a failure says what it holds instead.
    static QString holdsTheView(QObject* item, QtCharts::QXYSeries* line);

    TestEnv m_env;
    // One program for every test: the 3D view's modules stay with the engine that loaded them.
    std::unique_ptr<CoreScreens> m_core;
    Measurement* m_measurement = nullptr;
    Measurement* m_hour = nullptr;
    Measurement* m_gyroscope = nullptr;
    Measurement* m_oneSensor = nullptr;
};

// Two sensors: the first with raw motion in two runs 3 s apart, pressure, temperature, the
// compensated field with its sphere, a Madgwick orientation and ground-contact times; the second
// with raw acceleration only.
bool TestPlots::writeMeasurement(MeasurementController* controller)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1780000000);
    FixtureMeasurement m(kMeasurementId, 0, start, start.addSecs(60), kRate);
    m.measurement->setLabel(QStringLiteral("Turning"));
    QMap<quint32, double> temperature;
    QMap<quint32, double> contacts;
    QMap<quint32, QList<double>> quaternions;
    QMap<quint32, double> comp[3];
    QMap<quint32, double> ideal[3];
    for (quint32 n = 0; n < kTemperatureSamples; ++n)
        temperature.insert(n, n == kPeak ? kPeakValue : 24.0 + n / 9000.0);
    for (quint32 n = 0; n < 600; ++n) {
        const double angle = n * 0.05;
        const double half = angle / 2;
        quaternions.insert(n, { std::cos(half), 0.0, std::sin(half), 0.0 });
        const double field[3] = { 40 * std::cos(angle), 40 * std::sin(angle), 20 * std::sin(angle / 3) };
        for (int axis = 0; axis < 3; ++axis) {
            comp[axis].insert(n, field[axis] + (n % 7) * 0.3);
            ideal[axis].insert(n, field[axis]);
        }
    }
    for (quint32 n = 0; n < 12; ++n)
        contacts.insert(n, 180 + 10 * (n % 4));
    bool ok = FixtureProfiles::constantRotation(m, kSerial, 0, 300, 45)
              && FixtureProfiles::constantRotation(m, kSerial, 600, 300, 45)
              && FixtureProfiles::pressure(m, kSerial, 0, 600, 95000, 0.5)
              && m.addScalars(kSerial, Track::MS5637_TEMP, temperature)
              && m.addVectors(kSerial, Track::DSP_QUAT_MADGWICK, quaternions)
              && m.addScalars(kSerial, Track::DSP_GROUND_CONTACT_TIME, contacts)
              && FixtureProfiles::staticTilt(m, kOtherSerial, 0, 200, 20);
    for (int axis = 0; axis < 3 && ok; ++axis)
        ok = m.addScalars(kSerial, quint16(Track::MAG_X_COMP + axis), comp[axis])
             && m.addScalars(kSerial, quint16(Track::MAG_X_IDEAL + axis), ideal[axis]);
    if (!ok)
        return false;
    m_measurement = m.measurement.release();
    controller->addMeasurementOnHostToList(m_measurement);
    return controller->getMeasurement(kMeasurementId) == m_measurement;
}

bool TestPlots::writeHour(MeasurementController* controller)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1780100000);
    FixtureMeasurement m(kHourId, 0, start, start.addSecs(kHourSamples / kRate), kRate);
    QVector<quint32> numbers(kHourSamples);
    QVector<double> values(kHourSamples);
    for (quint32 n = 0; n < kHourSamples; ++n) {
        numbers[int(n)] = n;
        values[int(n)] = n == kSpike ? kSpikeValue : std::sin(n * 0.0005);
    }
    if (!m.addScalars(kSerial, Track::MPU9250_ACC_X_RAW, numbers, values))
        return false;
    m_hour = m.measurement.release();
    controller->addMeasurementOnHostToList(m_hour);
    return controller->getMeasurement(kHourId) == m_hour;
}

// One sensor turning, with its Madgwick orientation: every preset of its raw motion and orientation
// has its tracks, so that opening them processes nothing.
bool TestPlots::writeOneSensor(MeasurementController* controller)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1780200000);
    FixtureMeasurement m(kOneSensorId, 0, start, start.addSecs(3), kRate);
    QMap<quint32, QList<double>> quaternions;
    for (quint32 n = 0; n < 300; ++n)
        quaternions.insert(n, { std::cos(n * 0.025), 0.0, std::sin(n * 0.025), 0.0 });
    if (!FixtureProfiles::constantRotation(m, kSerial, 0, 300, 45)
        || !m.addVectors(kSerial, Track::DSP_QUAT_MADGWICK, quaternions))
        return false;
    m_oneSensor = m.measurement.release();
    controller->addMeasurementOnHostToList(m_oneSensor);
    return controller->getMeasurement(kOneSensorId) == m_oneSensor;
}

void TestPlots::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_core = std::make_unique<CoreScreens>(0);
    QVERIFY(m_core->window);
    QVERIFY(writeMeasurement(m_core->object<MeasurementController>("measurementController")));
    QVERIFY(writeHour(m_core->object<MeasurementController>("measurementController")));
    QVERIFY(writeGyroscope(m_core->object<MeasurementController>("measurementController")));
    QVERIFY(writeOneSensor(m_core->object<MeasurementController>("measurementController")));
}

bool TestPlots::writeGyroscope(MeasurementController* controller)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1780200000);
    FixtureMeasurement m(kGyroscopeId, 0, start, start.addSecs(10), kRate);
    QMap<quint32, double> samples;
    for (quint32 n = 0; n < 500; ++n)
        samples.insert(n, std::sin(n * 0.05));
    for (quint16 axis = 0; axis < 3; ++axis) {
        if (!m.addScalars(kSerial, quint16(Track::MPU9250_GYR_X_RAW + axis), samples)
            || !m.measurement->getDeviceTrackList(kSerial)->getTrack(quint16(Track::ACC_X_EARTH_REF + axis), true))
            return false;
    }
    m_gyroscope = m.measurement.release();
    controller->addMeasurementOnHostToList(m_gyroscope);
    return controller->getMeasurement(kGyroscopeId) == m_gyroscope;
}

void TestPlots::cleanupTestCase()
{
    m_core.reset();
}

QObject* TestPlots::openPreset(int preset, QObject* processing, Measurement* measurement)
{
    QVariantMap properties { { "measurement", QVariant::fromValue<QObject*>(measurement ? measurement : m_measurement) },
                             { "preset", preset } };
    if (processing)
        properties.insert("processing", QVariant::fromValue(processing));
    return ScreenRig::openPage(m_core->window, QStringLiteral("../Screens/Plotters/PlotPage.qml"), properties);
}

QObject* TestPlots::openAccelerationLines(QObject** page)
{
    *page = openPreset(1, nullptr);
    QObject* chart = *page ? ScreenRig::find(*page, "plotPage_chart") : nullptr;
    QObject* item = nullptr;
    if (chart)
        (void)QTest::qWaitFor([&] { return (item = chart->property("item").value<QObject*>()) != nullptr; }, 10000);
    return item;
}

QObject* TestPlots::openLines(int preset, QObject** page, bool time, Measurement* measurement)
{
    *page = openPreset(preset, nullptr, measurement);
    QObject* chart = *page ? ScreenRig::find(*page, "plotPage_chart") : nullptr;
    QObject* item = nullptr;
    const auto filled = [page] { return QTest::qWaitFor([page] { return !(*page)->property("busy").toBool(); }, 30000); };
    if (!chart
        || !QTest::qWaitFor([&] { return (item = chart->property("item").value<QObject*>()) != nullptr; }, 10000)
        || !filled())
        return nullptr;
    if (time && (!ScreenRig::click(*page, "plotPage_timeAxis") || !filled()))
        return nullptr;
    return item;
}

bool TestPlots::zoomTo(QObject* item, double part)
{
    const QRectF area = item->property("plotArea").toRectF();
    const QRectF view(area.x() + area.width() * (1 - part) / 2, area.y(), area.width() * part, area.height());
    return QMetaObject::invokeMethod(item, "zoomIn", Q_ARG(QRectF, view))
           && QMetaObject::invokeMethod(item, "requestView");
}

QString TestPlots::holdsTheView(QObject* item, QtCharts::QXYSeries* line)
{
    const double columns = item->property("asked").toMap().value("columns").toDouble();
    const QPair<double, double> x = rangeOf(chartOf(item)->axes(Qt::Horizontal).first());
    const QVector<QPointF> points = line->pointsVector();
    // A column's width, and a sample beyond it (the neighbours and marks around the view).
    const double step = (x.second - x.first) / qMax(1.0, columns) + 2;
    const QString held = QString("%1 points from %2 to %3 in %4 columns for %5 .. %6")
                                 .arg(points.size()).arg(points.value(0).x()).arg(points.value(points.size() - 1).x())
                                 .arg(columns).arg(x.first).arg(x.second);
    // Sample numbers: a column holds a sample at least while there are fewer of them than columns.
    const bool fits = columns >= 100 && points.size() >= qMin(columns, x.second - x.first)
                      && points.size() <= 4 * columns + 4
                      && points.first().x() >= x.first - step && points.first().x() <= x.first + step
                      && points.last().x() <= x.second + step && points.last().x() >= x.second - step;
    return fits ? QString() : held;
}

void TestPlots::presetOpens_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<QVariantMap>("entry");
    const QVariantList table = PlotPresets::load();
    QCOMPARE(table.size(), 29);
    for (const QVariant& row : table) {
        const QVariantMap entry = row.toMap();
        const int preset = entry.value("preset").toInt();
        QTest::addRow("%d %s", preset, qPrintable(entry.value("title").toString())) << preset << entry;
    }
}

void TestPlots::presetOpens()
{
    QFETCH(int, preset);
    QFETCH(QVariantMap, entry);
    QVERIFY(preset != 9);
    QueueRecorder recorder;
    ScreenRig::WarningGuard guard;
    QObject* page = openPreset(preset, &recorder);
    QVERIFY(page);
    QObject* empty = ScreenRig::find(page, "plotPage_empty");
    QObject* chart = ScreenRig::find(page, "plotPage_chart");
    QVERIFY(empty && chart);

    const QVariantList tracks = entry.value("tracks").toList();
    QStringList expected;
    bool shown = false;
    if (!tracks.isEmpty()) {
        const quint16 first = quint16(tracks.first().toUInt());
        shown = m_measurement->hasDeviceTrack(Helper::toHex(kSerial), first);
        for (quint64 serial : { kSerial, kOtherSerial }) {
            if (m_measurement->hasDeviceTrack(Helper::toHex(serial), first))
                continue;
            for (const QVariant& id : entry.value("processors").toList())
                expected << QStringList { Helper::toHex(kMeasurementId), Helper::toHex(serial), id.toString(), "batch" }
                                    .join('/');
        }
    }
    if (shown) {
        QTRY_VERIFY(chart->property("item").value<QObject*>());
        QVERIFY(!empty->property("visible").toBool());
    } else {
        QVERIFY(empty->property("visible").toBool());
        QVERIFY(!empty->property("text").toString().isEmpty());
    }
    // The queue is asked once, after the page is shown.
    QTest::qWait(200);
    QCOMPARE(recorder.calls, expected);
    QCOMPARE(page->property("waiting").toBool(), !expected.isEmpty());
    if (!expected.isEmpty()) {
        // The end of the processing ends the wait.
        NotificationHub::instance()->sendProgressProcess(QStringLiteral("All processings done"), 1.0);
        QTRY_VERIFY(!page->property("waiting").toBool());
    }
    QTest::qWait(200);
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

void TestPlots::presetSaysWhatIsMissing_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<bool>("gyroscope");
    QTest::addColumn<QString>("text");
    const QString noAccelerometer = QStringLiteral("the sensor recorded no accelerometer.");
    QTest::newRow("recorded, never recorded") << 1 << true << "Acceleration cannot be shown: " + noAccelerometer;
    QTest::newRow("recorded, scalar") << 16 << true << "Temperature cannot be shown: the sensor recorded no temperature.";
    QTest::newRow("computed, empty tracks of an earlier run")
            << 19 << true << "Acceleration, earth referenced cannot be shown: " + noAccelerometer;
    QTest::newRow("computed, its processor cannot run")
            << 23 << true << "Orientation (Madgwick) cannot be shown: " + noAccelerometer;
    QTest::newRow("computed, scatter") << 6 << true
                                       << "Compensated magnetic field cannot be shown: the sensor recorded no magnetometer.";
    QTest::newRow("computed, never processed")
            << 10 << false << "Ball contacts cannot be shown: its tracks come only with measurements that hold them already, no processing here makes them.";
}

// Through the real processing: a preset whose tracks the sensor lacks, or holds without samples,
// names what is missing instead of drawing a chart, and queues no processing that cannot run.
void TestPlots::presetSaysWhatIsMissing()
{
    QFETCH(int, preset);
    QFETCH(bool, gyroscope);
    QFETCH(QString, text);
    auto* processing = m_core->object<ProcessorController>("processorController");
    QVERIFY(processing);
    Measurement* measurement = gyroscope ? m_gyroscope : m_measurement;
    const QStringList tracks = measurement->getTrackIDsForMeasurement();
    ScreenRig::WarningGuard guard;
    QObject* page = openPreset(preset, nullptr, measurement);
    QVERIFY(page);
    QObject* empty = ScreenRig::find(page, "plotPage_empty");
    QObject* chart = ScreenRig::find(page, "plotPage_chart");
    QVERIFY(empty && chart);
    // The queue is asked after the page is shown.
    QTest::qWait(200);
    QVERIFY(processing->waitForProcessing(30000));
    QTRY_VERIFY(!page->property("waiting").toBool());
    QCOMPARE(page->property("device").toString(), Helper::toHex(kSerial));
    QCOMPARE(empty->property("text").toString(), text);
    QVERIFY(empty->property("visible").toBool());
    QVERIFY(!chart->property("item").value<QObject*>());
    QCOMPARE(measurement->getTrackIDsForMeasurement(), tracks);
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// Acceleration recorded in two runs 3 s apart: each axis's line drops to the marker value 0 across
// the gap and ends with a marker after the last sample.
void TestPlots::linePlotMarksTheGap()
{
    ScreenRig::WarningGuard guard;
    QObject* page = nullptr;
    QObject* item = openAccelerationLines(&page);
    QVERIFY(item);
    QList<QtCharts::QXYSeries*> series;
    for (const QVariant& s : item->property("series").toList())
        series << qobject_cast<QtCharts::QXYSeries*>(s.value<QObject*>());
    QCOMPARE(series.size(), 3);
    for (QtCharts::QXYSeries* line : qAsConst(series)) {
        QVERIFY(line);
        // 600 samples, a marker on each side of the gap and after the last sample.
        QTRY_VERIFY_WITH_TIMEOUT(line->count() >= 603, 20000);
        const QVector<QPointF> points = line->pointsVector();
        QCOMPARE(points.at(299).x(), 299.0);
        QCOMPARE(points.at(300), QPointF(300, 0));
        QCOMPARE(points.at(301), QPointF(599, 0));
        QCOMPARE(points.at(302).x(), 600.0);
        QCOMPARE(points.last().y(), 0.0);
    }
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// With the time of day switched on, the same lines run along a time axis: each sample at the
// recording's start plus its number over the rate, in milliseconds since the epoch.
void TestPlots::linePlotShowsTheTimeOfDay()
{
    ScreenRig::WarningGuard guard;
    QObject* page = nullptr;
    QObject* item = openAccelerationLines(&page);
    QVERIFY(item);
    QVERIFY(ScreenRig::click(page, "plotPage_timeAxis"));
    QCOMPARE(item->property("timeAxis").toBool(), true);
    const QList<QVariant> made = item->property("series").toList();
    QCOMPARE(made.size(), 3);
    const double start = m_measurement->getStartTime().toMSecsSinceEpoch();
    for (const QVariant& s : made) {
        auto* line = qobject_cast<QtCharts::QXYSeries*>(s.value<QObject*>());
        QVERIFY(line);
        QTRY_VERIFY_WITH_TIMEOUT(line->count() >= 603, 20000);
        const QVector<QPointF> points = line->pointsVector();
        QCOMPARE(points.at(0).x(), start);
        QCOMPARE(points.at(299).x(), start + 299 * 1000 / kRate);
        QCOMPARE(points.at(302).x(), start + 600 * 1000 / kRate);
        const QList<QtCharts::QAbstractAxis*> axes = line->attachedAxes();
        QVERIFY(std::any_of(axes.cbegin(), axes.cend(),
                            [](QtCharts::QAbstractAxis* a) { return qobject_cast<QtCharts::QCategoryAxis*>(a); }));
    }
    // The time axis ends at the last point (the recording's end), its labels on round times within.
    auto* time = qobject_cast<QtCharts::QCategoryAxis*>(chartOf(item)->axes(Qt::Horizontal).first());
    QVERIFY(time);
    const QVector<QPointF> points = qobject_cast<QtCharts::QXYSeries*>(made.first().value<QObject*>())->pointsVector();
    QTRY_COMPARE_WITH_TIMEOUT(time->max(), points.last().x(), 20000);
    QVERIFY(!time->categoriesLabels().isEmpty());
    for (const QString& label : time->categoriesLabels()) {
        QVERIFY(time->endValue(label) >= time->min() && time->endValue(label) <= time->max());
        QCOMPARE(qint64(time->endValue(label)) % 1000, 0);
    }
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// Every point of every series lies within the axes the chart was fitted to, the temperature's lone
// peak included.
void TestPlots::linePlotAxesHoldEveryPoint_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<bool>("time");
    QTest::newRow("acceleration") << 1 << false;
    QTest::newRow("acceleration, time of day") << 1 << true;
    QTest::newRow("temperature") << 16 << false;
}

void TestPlots::linePlotAxesHoldEveryPoint()
{
    QFETCH(int, preset);
    QFETCH(bool, time);
    ScreenRig::WarningGuard guard;
    QObject* page = nullptr;
    QObject* item = openLines(preset, &page, time);
    QVERIFY(item);
    QtCharts::QChart* chart = chartOf(item);
    QVERIFY(chart);
    QCOMPARE(chart->axes(Qt::Horizontal).size(), 1);
    QCOMPARE(chart->axes(Qt::Vertical).size(), 1);
    const QPair<double, double> x = rangeOf(chart->axes(Qt::Horizontal).first());
    const QPair<double, double> y = rangeOf(chart->axes(Qt::Vertical).first());
    const QList<QtCharts::QXYSeries*> lines = linesOf(item);
    QVERIFY(!lines.isEmpty());
    for (QtCharts::QXYSeries* line : lines) {
        QVERIFY(line && line->count() > 0);
        for (const QPointF& p : line->pointsVector())
            QVERIFY2(p.x() >= x.first && p.x() <= x.second && p.y() >= y.first && p.y() <= y.second,
                     qPrintable(QString("%1, %2 outside %3 .. %4, %5 .. %6")
                                        .arg(p.x(), 0, 'f', 1).arg(p.y()).arg(x.first, 0, 'f', 1)
                                        .arg(x.second, 0, 'f', 1).arg(y.first).arg(y.second)));
    }
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// The temperature's 9001 samples come as at most four points a pixel column of the plot area, its
// lone peak among them; zoomed to a tenth, the view is asked for again, gathered in as many columns,
// all of them in and just around the view.
void TestPlots::linePlotTakesFourPointsAColumn()
{
    ScreenRig::WarningGuard guard;
    QObject* page = nullptr;
    QObject* item = openLines(16, &page);
    QVERIFY(item);
    const QList<QtCharts::QXYSeries*> lines = linesOf(item);
    QCOMPARE(lines.size(), 1);
    const auto columns = [item] { return item->property("plotArea").toRectF().width(); };
    const auto asked = [item] { return item->property("asked").toMap().value("columns").toInt(); };
    QVERIFY(columns() > 100);
    // Gathered for the plot area as laid out, not for a first layout pass.
    QCOMPARE(asked(), int(std::ceil(columns())));
    const QString whole = holdsTheView(item, lines.first());
    QVERIFY2(whole.isEmpty(), qPrintable(whole));
    const QVector<QPointF> all = lines.first()->pointsVector();
    QVERIFY(std::any_of(all.cbegin(), all.cend(), [](const QPointF& p) { return p == QPointF(kPeak, kPeakValue); }));
    const double first = all.first().x();

    // The middle tenth.
    const QRectF area = item->property("plotArea").toRectF();
    QVERIFY(QMetaObject::invokeMethod(item, "zoomIn", Q_ARG(QRectF, QRectF(area.x() + area.width() * 0.45, area.y(),
                                                                           area.width() / 10, area.height()))));
    QVERIFY(QMetaObject::invokeMethod(item, "requestView"));
    QVERIFY(page->property("busy").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!page->property("busy").toBool(), 30000);
    QCOMPARE(asked(), int(std::ceil(columns())));
    QVERIFY(lines.first()->pointsVector().first().x() > first);
    const QString zoomed = holdsTheView(item, lines.first());
    QVERIFY2(zoomed.isEmpty(), qPrintable(zoomed));
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// A resized plot area asks for its view again once it keeps its size, gathered in its new columns,
// both narrower and wider.
void TestPlots::linePlotAsksAgainWhenResized_data()
{
    QTest::addColumn<int>("openedWidth");
    QTest::addColumn<int>("resizedWidth");
    QTest::newRow("narrower") << 1200 << 560;
    QTest::newRow("wider") << 560 << 1200;
}

void TestPlots::linePlotAsksAgainWhenResized()
{
    QFETCH(int, openedWidth);
    QFETCH(int, resizedWidth);
    ScreenRig::WarningGuard guard;
    const int width = m_core->window->width();
    // The window takes a new width once the display has answered: its pages are laid out anew then.
    const auto resize = [this](int to) {
        m_core->window->setWidth(to);
        return QTest::qWaitFor([this, to] { return qRound(m_core->window->contentItem()->width()) == to; }, 20000);
    };
    const auto restore = qScopeGuard([resize, width] { resize(width); });
    QVERIFY(resize(openedWidth));
    QObject* page = nullptr;
    QObject* item = openLines(16, &page);
    QVERIFY(item);
    const QList<QtCharts::QXYSeries*> lines = linesOf(item);
    QCOMPARE(lines.size(), 1);
    const auto columns = [item] { return int(std::ceil(item->property("plotArea").toRectF().width())); };
    const auto asked = [item] { return item->property("asked").toMap().value("columns").toInt(); };
    QCOMPARE(asked(), columns());
    const int opened = asked();

    // Busy from the moment the plot area took its new size until the view is there again: a wait
    // for the points never ends before their new columns were asked for.
    BusyOnResize noted(item);
    QVERIFY(resize(resizedWidth));
    QTRY_VERIFY_WITH_TIMEOUT(columns() != opened, 30000);
    QVERIFY(!noted.busy.isEmpty());
    QVERIFY(noted.busy.first());
    QTRY_VERIFY_WITH_TIMEOUT(!page->property("busy").toBool(), 30000);
    QVERIFY(asked() != opened);
    QCOMPARE(asked(), columns());
    const QString held = holdsTheView(item, lines.first());
    QVERIFY2(held.isEmpty(), qPrintable(held));
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// Zoomed twice in a row, or zoomed and shown whole again, before the first view's points came: the
// answer to the first request, arriving after the second was sent, never reaches the series; the
// series takes the second view's points only.
void TestPlots::linePlotDropsSupersededAnswers_data()
{
    QTest::addColumn<bool>("whole");
    QTest::newRow("zoomed in again") << false;
    QTest::newRow("shown whole again") << true;
}

void TestPlots::linePlotDropsSupersededAnswers()
{
    QFETCH(bool, whole);
    ScreenRig::WarningGuard guard;
    QObject* page = nullptr;
    QObject* item = openLines(16, &page);
    QVERIFY(item);
    const QList<QtCharts::QXYSeries*> lines = linesOf(item);
    QCOMPARE(lines.size(), 1);
    const auto sent = [item](QObject* after) {
        const QVariantList out = item->property("pending").toList();
        return out.size() == 1 && out.first().value<QObject*>() != after;
    };
    // One thread of the back end's pool: the requests are read in the order sent, the first
    // answered first.
    QThreadPool* pool = WorkPool::instance();
    const int threads = pool->maxThreadCount();
    const auto restore = qScopeGuard([pool, threads] { pool->setMaxThreadCount(threads); });
    pool->setMaxThreadCount(1);
    QSignalSpy replaced(lines.first(), &QtCharts::QXYSeries::pointsReplaced);
    {
        PoolStall stall(30000);
        QVERIFY(zoomTo(item, 0.5));
        QTRY_VERIFY_WITH_TIMEOUT(sent(nullptr), 10000);
        QObject* first = item->property("pending").toList().first().value<QObject*>();
        if (whole) {
            QVERIFY(QMetaObject::invokeMethod(item, "zoomReset"));
            QVERIFY(QMetaObject::invokeMethod(item, "requestView"));
        } else {
            QVERIFY(zoomTo(item, 0.2));
        }
        QTRY_VERIFY_WITH_TIMEOUT(sent(first), 10000);
        // Held by the stall: the first answer comes only after the second request is out.
        QCOMPARE(replaced.count(), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!page->property("busy").toBool(), 30000);
    QCOMPARE(replaced.count(), 1);
    const QString held = holdsTheView(item, lines.first());
    QVERIFY2(held.isEmpty(), qPrintable(held));
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// Switching the time of day on and off again: the chart shows one x axis each time, the time axis
// with the time on.
void TestPlots::timeOfDayLeavesOneXAxis()
{
    ScreenRig::WarningGuard guard;
    QObject* page = nullptr;
    QObject* item = openLines(1, &page);
    QVERIFY(item);
    for (bool time : { true, false, true }) {
        QVERIFY(ScreenRig::click(page, "plotPage_timeAxis"));
        QCOMPARE(item->property("timeAxis").toBool(), time);
        QTRY_VERIFY_WITH_TIMEOUT(!page->property("busy").toBool(), 30000);
        QtCharts::QChart* chart = chartOf(item);
        QVERIFY(chart);
        const QList<QtCharts::QAbstractAxis*> axes = chart->axes(Qt::Horizontal);
        QCOMPARE(axes.size(), 1);
        QCOMPARE(qobject_cast<QtCharts::QCategoryAxis*>(axes.first()) != nullptr, time);
        for (QtCharts::QXYSeries* line : linesOf(item))
            QCOMPARE(line->attachedAxes().count(axes.first()), 1);
    }
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// A load changes each axis's range at most once: every change lays the chart's series out anew.
void TestPlots::linePlotFitsEachAxisOnce_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<bool>("time");
    QTest::newRow("acceleration") << 1 << false;
    QTest::newRow("acceleration, time of day") << 1 << true;
    QTest::newRow("temperature") << 16 << false;
}

void TestPlots::linePlotFitsEachAxisOnce()
{
    QFETCH(int, preset);
    QFETCH(bool, time);
    ScreenRig::WarningGuard guard;
    QObject* page = nullptr;
    QObject* item = nullptr;
    std::unique_ptr<QSignalSpy> x;
    std::unique_ptr<QSignalSpy> y;
    {
        // The answers wait until the axes are watched.
        std::unique_ptr<PoolStall> stall;
        if (time) {
            item = openLines(preset, &page);
            QVERIFY(item);
            stall = std::make_unique<PoolStall>(30000);
            QVERIFY(ScreenRig::click(page, "plotPage_timeAxis"));
        } else {
            stall = std::make_unique<PoolStall>(30000);
            page = openPreset(preset, nullptr);
            QObject* chart = page ? ScreenRig::find(page, "plotPage_chart") : nullptr;
            item = chart ? chart->property("item").value<QObject*>() : nullptr;
            QVERIFY(item);
        }
        QtCharts::QChart* chart = chartOf(item);
        QVERIFY(chart);
        QCOMPARE(chart->axes(Qt::Horizontal).size(), 1);
        x = rangeSpy(chart->axes(Qt::Horizontal).first());
        y = rangeSpy(chart->axes(Qt::Vertical).first());
        QVERIFY(x->isValid() && y->isValid());
        stall->release();
        QTRY_VERIFY_WITH_TIMEOUT(!page->property("busy").toBool(), 30000);
    }
    const auto changes = [](const QSignalSpy& spy) {
        QStringList result;
        for (const QList<QVariant>& change : spy)
            result << change.value(0).toString() + " .. " + change.value(1).toString();
        return result.join("; ");
    };
    QVERIFY2(x->count() <= 1 && y->count() <= 1, qPrintable("x: " + changes(*x) + ", y: " + changes(*y)));
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// The temperature's samples are numbered without a gap: once its request is out, the x axis shows
// where its points will lie, and the points change it no more.
void TestPlots::linePlotSetsTheXAxisAhead_data()
{
    QTest::addColumn<bool>("time");
    QTest::newRow("sample numbers") << false;
    QTest::newRow("time of day") << true;
}

void TestPlots::linePlotSetsTheXAxisAhead()
{
    QFETCH(bool, time);
    ScreenRig::WarningGuard guard;
    QObject* page = nullptr;
    QObject* item = nullptr;
    std::unique_ptr<QSignalSpy> x;
    std::unique_ptr<QSignalSpy> answered;
    {
        std::unique_ptr<PoolStall> stall;
        if (time) {
            item = openLines(16, &page);
            QVERIFY(item);
            stall = std::make_unique<PoolStall>(30000);
            QVERIFY(ScreenRig::click(page, "plotPage_timeAxis"));
        } else {
            stall = std::make_unique<PoolStall>(30000);
            page = openPreset(16, nullptr);
            QObject* chart = page ? ScreenRig::find(page, "plotPage_chart") : nullptr;
            item = chart ? chart->property("item").value<QObject*>() : nullptr;
            QVERIFY(item);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!item->property("pending").toList().isEmpty(), 30000);
        QtCharts::QChart* chart = chartOf(item);
        QVERIFY(chart);
        x = rangeSpy(chart->axes(Qt::Horizontal).first());
        const QList<QtCharts::QXYSeries*> lines = linesOf(item);
        QCOMPARE(lines.size(), 1);
        answered = std::make_unique<QSignalSpy>(lines.first(), &QtCharts::QXYSeries::pointsReplaced);
        stall->release();
        QTRY_VERIFY_WITH_TIMEOUT(!page->property("busy").toBool(), 30000);
    }
    // Held by the stall: the points came only once the axis was watched.
    QVERIFY(answered->count() > 0);
    const QPair<double, double> range = rangeOf(chartOf(item)->axes(Qt::Horizontal).first());
    QVERIFY2(x->isEmpty(), qPrintable(QString("%1 .. %2 after %3 changes").arg(range.first, 0, 'f', 0)
                                              .arg(range.second, 0, 'f', 0).arg(x->count())));
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// A click on a preset opens its page, once the window's busy mark is shown, without sliding in, with
// a busy mark while the points are read; a second click on the same preset meanwhile opens nothing and its button shows the wait
// (its mark, seen once the measurement page is back in view). Once the chart is filled, the marks go.
void TestPlots::secondClickWhileOutIsIgnored()
{
    ScreenRig::WarningGuard guard;
    QObject* measurementPage = ScreenRig::openPage(m_core->window, "MeasurementPage.qml",
                                                   { { "measurement", QVariant::fromValue<QObject*>(m_measurement) } });
    QVERIFY(measurementPage);
    QObject* stack = ScreenRig::find(m_core->window, QStringLiteral("pageStack"));
    QVERIFY(stack);
    QTRY_VERIFY(!stack->property("busy").toBool());
    QObject* button = ScreenRig::find(measurementPage, "measurementPage_plot_1");
    QObject* buttonBusy = ScreenRig::find(measurementPage, "measurementPage_plotBusy_1");
    QVERIFY(button && buttonBusy);
    const int depth = stack->property("depth").toInt();
    {
        PoolStall stall(30000);
        QVERIFY(ScreenRig::click(button));
        QTRY_COMPARE(stack->property("depth").toInt(), depth + 1);
        QVERIFY(!stack->property("busy").toBool());
        QObject* plot = stack->property("currentItem").value<QObject*>();
        QVERIFY(plot);
        QCOMPARE(plot->objectName(), QStringLiteral("plotPage"));
        QObject* busy = ScreenRig::find(plot, "plotPage_busy");
        QVERIFY(busy);
        QTRY_VERIFY(busy->property("visible").toBool());
        QVERIFY(button->property("out").toBool());

        QVERIFY(ScreenRig::click(button));
        QCOMPARE(stack->property("depth").toInt(), depth + 1);
        QCOMPARE(stack->property("currentItem").value<QObject*>(), plot);
        QVERIFY(button->property("out").toBool());
        stall.release();
        QTRY_VERIFY_WITH_TIMEOUT(!busy->property("visible").toBool(), 30000);
        QVERIFY(!button->property("out").toBool());
        QObject* item = ScreenRig::find(plot, "plotPage_chart")->property("item").value<QObject*>();
        QVERIFY(item);
        for (QtCharts::QXYSeries* line : linesOf(item))
            QVERIFY(line->count() > 0);
    }
    QCOMPARE(stack->property("depth").toInt(), depth + 1);
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// Where the screens are drawn with OpenGL, a line chart's lines are drawn by the graphics card, on
// the time axis too: the chart's own painter, on the GUI thread, would take longer to draw the lines
// of a long recording than the rest of the page. An area's edge cannot be; it stays with the painter.
void TestPlots::linesAreDrawnByTheGraphicsCard_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<bool>("time");
    QTest::addColumn<bool>("lines");
    QTest::newRow("acceleration") << 1 << false << true;
    QTest::newRow("acceleration, time of day") << 1 << true << true;
    QTest::newRow("stride length, an area") << 28 << false << false;
}

void TestPlots::linesAreDrawnByTheGraphicsCard()
{
    QFETCH(int, preset);
    QFETCH(bool, time);
    QFETCH(bool, lines);
    ScreenRig::WarningGuard guard;
    QObject* page = nullptr;
    QObject* item = openLines(preset, &page, time);
    QVERIFY(item);
    const bool openGL = m_core->window->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    const QList<QtCharts::QXYSeries*> series = linesOf(item);
    QVERIFY(!series.isEmpty());
    for (QtCharts::QXYSeries* line : series) {
        QVERIFY(line->count() > 0);
        QCOMPARE(line->useOpenGL(), lines && openGL);
    }
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// An hour at 100 Hz, drawn into a plot area of about a thousand pixel columns: the single sample of
// its spike shows in the window, a stroke of the line's colour in the spike's column up to the
// spike's row, and the x axis ends at the last sample (and the mark of the recording's end).
void TestPlots::hourLongPlotShowsItsSpike()
{
    ScreenRig::WarningGuard guard;
    QObject* page = nullptr;
    QObject* item = openLines(1, &page, false, m_hour);
    QVERIFY(item);
    QtCharts::QChart* chart = chartOf(item);
    QVERIFY(chart);
    const QList<QtCharts::QXYSeries*> lines = linesOf(item);
    QCOMPARE(lines.size(), 1);
    const QPair<double, double> x = rangeOf(chart->axes(Qt::Horizontal).first());
    QVERIFY2(x.second >= kHourSamples - 1 && x.second <= kHourSamples,
             qPrintable(QString("the x axis ends at %1").arg(x.second, 0, 'f', 1)));
    QVERIFY(QTest::qWaitForWindowExposed(m_core->window));
    // The page in its place: its slide-in over.
    QObject* stack = ScreenRig::find(m_core->window, QStringLiteral("pageStack"));
    QVERIFY(stack);
    QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), 20000);
    auto* view = qobject_cast<QQuickItem*>(item);
    QVERIFY(view);
    const QPointF spike = view->mapToScene(chart->mapToPosition(QPointF(kSpike, kSpikeValue), lines.first()));
    const QPointF base = view->mapToScene(chart->mapToPosition(QPointF(kSpike, 0.0), lines.first()));
    const QRectF area = item->property("plotArea").toRectF();
    QVERIFY2(spike.y() + 4 < base.y(), qPrintable(QString("spike at %1, the line at %2").arg(spike.y()).arg(base.y())));
    const QColor colour = lines.first()->color();
    QImage image;
    // The nearest colour to the line's in the spike's column (and its neighbours, for rounding),
    // from a little below its tip down to half way.
    const auto nearest = [&](int column) {
        int best = 1000;
        for (int col = column - 1; col <= column + 1; ++col) {
            for (int row = int(spike.y()) + 3; row <= int((spike.y() + base.y()) / 2); ++row) {
                if (!image.rect().contains(col, row))
                    continue;
                const QColor c = image.pixelColor(col, row);
                best = qMin(best, qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green())
                                          + qAbs(c.blue() - colour.blue()));
            }
        }
        return best;
    };
    const int column = qRound(spike.x());
    // The chart draws its image anew once its scene has changed: a grab shows it from then on.
    (void)QTest::qWaitFor([&] {
        image = m_core->window->grabWindow();
        return nearest(column) < 90;
    }, 20000);
    QVERIFY2(nearest(column) < 90, qPrintable(QString("no line at column %1 (%2 columns), nearest colour %3 off")
                                                      .arg(column).arg(area.width()).arg(nearest(column))));
    // Away from it, nothing of the line that high.
    QVERIFY2(nearest(column + 20) >= 90, qPrintable(QString("line colour beside the spike: %1").arg(nearest(column + 20))));
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// While a new page's points are out the chart is not shown; it comes with its axes fitted to them.
void TestPlots::chartShownOnceFitted()
{
    ScreenRig::WarningGuard guard;
    QObject* page = nullptr;
    QObject* item = nullptr;
    {
        PoolStall stall(30000);
        page = openPreset(16, nullptr);
        QObject* loader = page ? ScreenRig::find(page, "plotPage_chart") : nullptr;
        item = loader ? loader->property("item").value<QObject*>() : nullptr;
        QVERIFY(item);
        QTRY_VERIFY_WITH_TIMEOUT(!item->property("pending").toList().isEmpty(), 30000);
        QTest::qWait(100);
        QVERIFY2(!qobject_cast<QQuickItem*>(item)->isVisible(), "shown before its points came");
    }
    QTRY_VERIFY_WITH_TIMEOUT(!page->property("busy").toBool(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QQuickItem*>(item)->isVisible(), 10000);
    const QPair<double, double> y = rangeOf(chartOf(item)->axes(Qt::Vertical).first());
    QVERIFY2(y.first <= 24.0 && y.second >= kPeakValue, qPrintable(QString("%1 .. %2").arg(y.first).arg(y.second)));
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// No frame that shows a new page's chart has other axes than the final ones: every frame the window
// draws is read back from its framebuffer, and each that shows the line in the plot area has the
// strips of axis labels beside and below it as the last one, drawn once everything has settled.
void TestPlots::firstFrameCarriesTheFinalAxes()
{
    ScreenRig::WarningGuard guard;
    QVERIFY(QTest::qWaitForWindowExposed(m_core->window));
    if (m_core->window->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL)
        QSKIP("frames are read back from OpenGL only");
    QObject* page = nullptr;
    QQuickItem* view = nullptr;
    std::unique_ptr<FrameRecorder> frames;
    QMetaObject::Connection shown;
    {
        PoolStall stall(30000);
        page = openPreset(16, nullptr);
        QObject* loader = page ? ScreenRig::find(page, "plotPage_chart") : nullptr;
        view = loader ? qobject_cast<QQuickItem*>(loader->property("item").value<QObject*>()) : nullptr;
        QVERIFY(view);
        // The page in its place first: its slide-in over.
        QObject* stack = ScreenRig::find(m_core->window, QStringLiteral("pageStack"));
        QVERIFY(stack);
        QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), 20000);
        QVERIFY(!view->isVisible());
        frames = std::make_unique<FrameRecorder>(m_core->window);
        // The window synchronised for its next frame the moment the chart is shown, before any other
        // event: what a busy machine may do.
        shown = connect(view, &QQuickItem::visibleChanged, this, [this, view] {
            if (!view->isVisible())
                return;
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(m_core->window, &request);
        });
    }
    const auto disconnectShown = qScopeGuard([&] { disconnect(shown); });
    QTRY_VERIFY_WITH_TIMEOUT(!page->property("busy").toBool(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 10000);
    const QList<QImage> images = framesSettled(m_core->window, view, frames.get());
    QVERIFY(!images.isEmpty());
    const QImage settled = images.last();
    int withLine = 0;
    for (int f = 0; f < images.size(); ++f) {
        QCOMPARE(images.at(f).size(), settled.size());
        const ChartInFrame seen = chartInFrame(images.at(f), settled, view);
        if (seen.lineDots < 50)
            continue;
        ++withLine;
        QVERIFY2(seen.otherAxes == 0, qPrintable(QString("frame %1 of %2 shows the line beside %3 pixels of other axes")
                                                         .arg(f + 1).arg(images.size()).arg(seen.otherAxes)));
    }
    QVERIFY(withLine > 0);
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// A click on a line preset is answered by the next frame the window draws: the page with its chart,
// the lines under their final axes. No frame of a pressed button, of the page without its chart or
// of the chart with other axes comes first.
void TestPlots::clickShowsTheChartInTheNextFrame()
{
    ScreenRig::WarningGuard guard;
    QVERIFY(QTest::qWaitForWindowExposed(m_core->window));
    if (m_core->window->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL)
        QSKIP("frames are read back from OpenGL only");
    QObject* measurementPage = ScreenRig::openPage(m_core->window, "MeasurementPage.qml",
                                                   { { "measurement", QVariant::fromValue<QObject*>(m_oneSensor) } });
    QVERIFY(measurementPage);
    QObject* stack = ScreenRig::find(m_core->window, QStringLiteral("pageStack"));
    QObject* button = ScreenRig::find(measurementPage, "measurementPage_plot_1");
    QVERIFY(stack && button);
    QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), 20000);
    FrameRecorder frames(m_core->window);
    const int syncs = frames.syncs();

    QVERIFY(ScreenRig::click(button));
    QObject* plot = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((plot = stack->property("currentItem").value<QObject*>())
                                     && plot->objectName() == QLatin1String("plotPage"), 30000);
    auto* view = qobject_cast<QQuickItem*>(ScreenRig::find(plot, "plotPage_chart")->property("item").value<QObject*>());
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(!plot->property("busy").toBool() && view->isVisible(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(frames.firstAfter(syncs) >= 0, 10000);
    const int first = frames.firstAfter(syncs);
    const QList<QImage> images = framesSettled(m_core->window, view, &frames);
    QVERIFY(first >= 0 && first < images.size());
    const ChartInFrame next = chartInFrame(images.at(first), images.last(), view);
    QVERIFY2(next.lineDots >= 50 && next.otherAxes == 0,
             qPrintable(QString("the frame after the click shows %1 dots of the line and %2 pixels of other axes")
                                .arg(next.lineDots).arg(next.otherAxes)));
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

// Making a 3D view holds the window a while: a click on its preset is answered before the view is
// made, by the button's pressed look and the window's busy mark drawn in a frame of their own, and a
// second click meanwhile opens no second page. A chart page comes at once.
void TestPlots::presetShowsTheWait_data()
{
    QTest::addColumn<int>("preset");
    // A chart page shows its own wait once made; a 3-D view shows the window's mark while it is made.
    QTest::addColumn<bool>("markFirst");
    QTest::newRow("acceleration lines") << 1 << false;
    QTest::newRow("orientation in 3D") << 23 << true;
}

void TestPlots::presetShowsTheWait()
{
    QFETCH(int, preset);
    QFETCH(bool, markFirst);
    ScreenRig::WarningGuard guard;
    QObject* measurementPage = ScreenRig::openPage(m_core->window, "MeasurementPage.qml",
                                                   { { "measurement", QVariant::fromValue<QObject*>(m_oneSensor) } });
    QVERIFY(measurementPage);
    QObject* stack = ScreenRig::find(m_core->window, QStringLiteral("pageStack"));
    QObject* busy = ScreenRig::find(m_core->window, QStringLiteral("windowBusy"));
    QObject* button = ScreenRig::find(measurementPage, QStringLiteral("measurementPage_plot_%1").arg(preset));
    QVERIFY(stack && busy && button);
    QTRY_VERIFY(!stack->property("busy").toBool());
    QVERIFY(!busy->property("visible").toBool());
    const int depth = stack->property("depth").toInt();

    FramesAtChange frames(m_core->window, stack, SIGNAL(depthChanged()));
    QVERIFY(ScreenRig::click(button));
    if (markFirst) {
        // The press shows at once, with the window's mark, in a frame before the view is made.
        QVERIFY(button->property("highlighted").toBool());
        QVERIFY(busy->property("visible").toBool());
        QCOMPARE(stack->property("depth").toInt(), depth);
        QVERIFY(ScreenRig::click(button));
        QTRY_COMPARE_WITH_TIMEOUT(stack->property("depth").toInt(), depth + 1, 30000);
        QVERIFY(!frames.noted.isEmpty());
        QVERIFY2(frames.noted.first() >= 1, "no frame between the click and the page");
    } else {
        // A chart page is made in the click's turn.
        QCOMPARE(stack->property("depth").toInt(), depth + 1);
        QVERIFY(!busy->property("visible").toBool());
    }
    QObject* plot = stack->property("currentItem").value<QObject*>();
    QVERIFY(plot);
    QCOMPARE(plot->objectName(), QStringLiteral("plotPage"));
    QVERIFY(!busy->property("visible").toBool());
    QVERIFY(ScreenRig::find(plot, "plotPage_chart")->property("item").value<QObject*>());
    QTRY_VERIFY_WITH_TIMEOUT(!plot->property("busy").toBool(), 30000);
    QTest::qWait(200);
    QCOMPARE(stack->property("depth").toInt(), depth + 1);
    ScreenRig::popAll(m_core->window);
    QTest::qWait(50);
    QVERIFY2(guard.isClean(), qPrintable(guard.text()));
}

QTEST_MAIN(TestPlots)
#include "tst_plots_gui.moc"
