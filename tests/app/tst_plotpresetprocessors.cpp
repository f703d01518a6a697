// The processors of the plot presets' table, queued as the plot page queues them (each id for each
// sensor that lacks the preset's first track), on a measurement that holds only what the sensors
// record: the raw motion (turned enough that the magnetometer's offset can be found), the sensor's
// own orientation and a user tag. Afterwards the preset's first track holds samples, so the table
// names processors that really produce what the plot needs.
#include "fixturemeasurement.h"
#include "fixtureprofiles.h"
#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "plotpresets.h"
#include "poolwait.h"
#include "processorcontroller.h"
#include "testenv.h"
#include "track.h"

#include <QtTest>

#include <cmath>

namespace {

constexpr quint64 kSerial = 0x51a1;
constexpr quint64 kOtherSerial = 0x51a2;
constexpr int kRate = 100;
constexpr quint32 kSamples = 600;
constexpr quint16 kSensorQuaternion = 320;

// Processors that cannot produce their track here yet, with the reason.
QString cannotRunYet(const QVariantList& processors)
{
    static const QMap<int, QString> reasons {
        { ProcessorController::KGonioMetry,
          "the angles need two sensors in one run, and the plot's request names one sensor" },
        { ProcessorController::KStrideLength,
          "the ground contact needs the knee angle (track 32868), which no processor writes yet" },
    };
    for (const QVariant& id : processors) {
        if (reasons.contains(id.toInt()))
            return reasons.value(id.toInt());
    }
    return QString();
}

}

class TestPlotPresetProcessors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void processorsWriteTheFirstTrack_data();
    void processorsWriteTheFirstTrack();

private:
    // A measurement of two sensors as they recorded it, listed by the controller.
    Measurement* recorded(quint64 id);

    TestEnv m_env;
    NotificationHub m_hub;
    std::unique_ptr<MeasurementController> m_measurements;
    std::unique_ptr<ProcessorController> m_processors;
    quint64 m_nextId = 0x7100;
};

void TestPlotPresetProcessors::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nvn.*.info=false"));
    m_measurements = std::make_unique<MeasurementController>();
    m_processors = std::make_unique<ProcessorController>(m_measurements.get(), &m_hub);
}

Measurement* TestPlotPresetProcessors::recorded(quint64 id)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1780000000);
    FixtureMeasurement m(id, 0, start, start.addSecs(kSamples / kRate), kRate);
    QMap<quint32, QList<double>> orientation;
    for (quint32 n = 0; n < kSamples; ++n) {
        const double half = n * 0.025;
        orientation.insert(n, { std::cos(half), 0.0, 0.0, std::sin(half) });
    }
    const bool ok = FixtureProfiles::tumbling(m, kSerial, 0, kSamples, 45)
                    && m.addVectors(kSerial, kSensorQuaternion, orientation)
                    && m.addUserTag(kSerial, 120, QStringLiteral("Jump"), 50, {}, 1)
                    && FixtureProfiles::staticTilt(m, kOtherSerial, 0, kSamples, 20) && m.save();
    if (!ok)
        return nullptr;
    Measurement* measurement = m.measurement.release();
    m_measurements->addMeasurementOnHostToList(measurement);
    return m_measurements->getMeasurement(id) == measurement ? measurement : nullptr;
}

void TestPlotPresetProcessors::processorsWriteTheFirstTrack_data()
{
    QTest::addColumn<quint16>("first");
    QTest::addColumn<QVariantList>("processors");
    const QVariantList table = PlotPresets::load();
    QVERIFY(!table.isEmpty());
    for (const QVariant& row : table) {
        const QVariantMap entry = row.toMap();
        const QVariantList processors = entry.value("processors").toList();
        if (processors.isEmpty())
            continue;
        QTest::addRow("%d %s", entry.value("preset").toInt(), qPrintable(entry.value("title").toString()))
                << quint16(entry.value("tracks").toList().value(0).toUInt()) << processors;
    }
}

void TestPlotPresetProcessors::processorsWriteTheFirstTrack()
{
    QFETCH(quint16, first);
    QFETCH(QVariantList, processors);
    Measurement* measurement = recorded(++m_nextId);
    QVERIFY(measurement);
    QVERIFY(!measurement->hasDeviceTrack(Helper::toHex(kSerial), first));

    for (quint64 serial : { kSerial, kOtherSerial }) {
        for (const QVariant& id : processors)
            m_processors->addProcessingToQueueQml(Helper::toHex(measurement->getId()), Helper::toHex(serial),
                                                  id.toString(), false);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_processors->queuedJobCount(), 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(m_processors->processorCount() <= (m_processors->currentProcessor() ? 1 : 0), 30000);
    // The current processor stays when its run has ended, and may still be running: its run goes
    // on the processing pool, and the saves it queues on the others.
    QVERIFY(m_processors->waitForProcessing(60000));
    waitForPools();

    Track* track = measurement->getTrack(kSerial, first);
    const QByteArray reason = cannotRunYet(processors).toUtf8();
    if (!reason.isEmpty())
        QEXPECT_FAIL("", reason.constData(), Continue);
    QVERIFY2(track && track->getNumberOfSamples() > 0, qPrintable(QStringLiteral("track %1").arg(first)));
}

QTEST_MAIN(TestPlotPresetProcessors)
#include "tst_plotpresetprocessors.moc"
