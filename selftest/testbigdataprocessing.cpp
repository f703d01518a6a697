/*
 * Builds a synthetic week of data in one pass of run(). A measurement is made and listed, gets its
 * own kit from the first SOLKA kit, then tracks for the hip and backpack sensors, which a single
 * loop fills with the same sine. The samples are saved first, then the kit, both track lists and
 * the measurement. A missing kit copy or track ends the case as failed before any sample is added.
 */
#include "testbigdataprocessing.h"

#include "kitmodel.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "solkakit.h"
#include "testcontroller.h"
#include "track.h"
#include "trackcreator.h"
#include "trackids.h"
#include "tracklist.h"

#include <QDateTime>

#include <cmath>

namespace {

constexpr int kSolkaMeasurementType = 1;
// 1/64 s, a power of two, so that i * kSamplePeriod is exact for each sample number of the week.
constexpr double kSamplePeriod = 0.015625;
constexpr double kAmplitude = 16.0;
constexpr double kFrequency = 5.0;
constexpr double kHeartRateOffset = 80.0;
const quint16 kAccelerations[] = { TrackIds::MPU9250_ACC_X_RAW, TrackIds::MPU9250_ACC_Y_RAW,
                                   TrackIds::MPU9250_ACC_Z_RAW };

// Only the kit at index 0 counts: a SOLKA kit further down is not looked for, and a first kit of
// another type gives null.
SolkaKit* firstKit(TestController* controller)
{
    KitModel* kits = controller ? controller->getKitModel() : nullptr;
    return kits ? qobject_cast<SolkaKit*>(kits->getKitAt(0)) : nullptr;
}

}

TestBigDataProcessing::TestBigDataProcessing(TestController* controller)
    : TestCase(controller, controller)
{
    addPartDescription(QStringLiteral("Part 1: Create measurement, add track, add samples, store, measure time"));
    // Called here and not from the base constructor, where name() and typeId() would still answer
    // for TestCase.
    writeHeader();
}

bool TestBigDataProcessing::checkPreconditions()
{
    logPreconditionsStart();
    SolkaKit* kit = firstKit(controller());
    // firstKit() gives null without a controller, so the && stops before controller() is
    // dereferenced.
    const bool met = kit && kit->getHipSerial() != 0 && controller()->getMeasurementController();
    if (met) {
        logPreconditionsEnd();
        return true;
    }
    writeLine({ QStringLiteral(" Test needs at least one SOLKA Kitm, and hip sensor must be assigned.") });
    notePreconditionFailure(QStringLiteral("needs at least one SOLKA kit with its hip sensor assigned"));
    logPreconditionsEnd();
    return false;
}

void TestBigDataProcessing::run()
{
    TestCase::run();
    setCurrentPart(1);
    setResult(RESULT_RUNNING);
    testStart();

    MeasurementController* measurements = controller()->getMeasurementController();
    m_measurement = measurements->generateMeasurementOnHost();
    m_measurement->setLabel(QStringLiteral("SOLKA Testcase BigData"));
    m_measurement->setMeasurementType(kSolkaMeasurementType);
    const QDateTime start = QDateTime::currentDateTime();
    m_measurement->setStartTime(start);
    // Seven days whatever setSampleCount() says: with fewer samples only the data gets shorter,
    // not the measurement.
    m_measurement->setStopTime(start.addDays(7));
    m_measurement->saveToDisk();
    measurements->addMeasurementOnHostToList(m_measurement);

    SolkaKit* source = firstKit(controller());
    m_measurement->createKitForDevice(source);
    m_measurement->saveToDisk();
    m_measurement->loadKitsForMeasurement();
    // Looked up by the source's id; the state set at the end goes to this kit, not to the source.
    auto* kit = qobject_cast<SolkaKit*>(m_measurement->getKit(source->getKitId()));
    if (!kit) {
        qCWarning(vnTesting) << "TestBigDataProcessing: the measurement has no copy of the kit";
        PartFailed();
        return;
    }
    TrackList* hipList = m_measurement->getDeviceTrackList(kit->getHipSerial());
    TrackList* backpackList = m_measurement->getDeviceTrackList(kit->getBackpackSerial());

    for (quint16 id : kAccelerations)
        hipList->AddTrack(TrackCreator::create(id), true);
    hipList->AddTrack(TrackCreator::create(TrackIds::BLE_HEARTRATE), true);
    for (quint16 id : kAccelerations)
        backpackList->AddTrack(TrackCreator::create(id), true);
    QList<Track*> hip;
    QList<Track*> backpack;
    for (quint16 id : kAccelerations) {
        hip << hipList->getTrack(id);
        backpack << backpackList->getTrack(id);
    }
    Track* heartRate = hipList->getTrack(TrackIds::BLE_HEARTRATE);
    // Checked once here because the loop below uses the track pointers without a test.
    if (hip.contains(nullptr) || backpack.contains(nullptr) || !heartRate) {
        qCWarning(vnTesting) << "TestBigDataProcessing: the tracks could not be made";
        PartFailed();
        return;
    }

    log() << QStringLiteral(" Adding ") << QString::number(m_sampleCount) << QStringLiteral(" samples to measurement");
    for (quint32 i = 0; i < m_sampleCount; ++i) {
        const double t = i * kSamplePeriod;
        // Sample 16 lies at 0.25 s, 1.25 periods into the 5 Hz sine, and gives the peak of 16.
        const double v = kAmplitude * std::sin(2.0 * t * M_PI * kFrequency);
        for (Track* track : qAsConst(hip))
            track->addScalarSample(i, v);
        // The full week has 38,707,200 samples per acceleration track and 302,400 heart rates. 128
        // samples are 2 s, ten whole periods, so v is about 0 at each of them and the heart rate
        // stays near 80.
        if (i % HeartRateSpacing == 0)
            heartRate->addScalarSample(i, v + kHeartRateOffset);
        for (Track* track : qAsConst(backpack))
            track->addScalarSample(i, v);
    }
    for (Track* track : hip + backpack + QList<Track*> { heartRate })
        track->saveAndReleaseAll();
    log() << QStringLiteral("Done adding samples to measurement.");

    // Reached only with the samples saved: a run that ended at one of the checks above does not
    // mark its kit.
    kit->setKitAttribute(SolkaKit::ATTR_KIT_STATE, int(SolkaKit::STATE_UPLOADED));
    kit->saveToDisk();
    hipList->saveToDisk();
    backpackList->saveToDisk();
    m_measurement->setDeviceTrackList(hipList);
    m_measurement->setDeviceTrackList(backpackList);
    m_measurement->saveToDisk();

    writeLine({ QStringLiteral("=================") });
    // Before testEnd(), which writes the result into the report.
    setResult(RESULT_PASS);
    testEnd();
}

// Passes only if the controller counted no failed message; otherwise the result stays as it was.
// Once run() has ended the case, testEnd() returns here without a second report.
void TestBigDataProcessing::checkResult()
{
    writeLine({});
    log() << QString(30, QLatin1Char('='));
    if (controller() && controller()->getMessagesFailed() == 0)
        setResult(RESULT_PASS);
    testEnd();
}
