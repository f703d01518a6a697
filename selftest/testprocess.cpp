#include "testprocess.h"

#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "processorcontroller.h"
#include "testcontroller.h"

#include <QDebug>

TestProcess::TestProcess(TestController* controller)
    : TestCase(controller, controller)
{
    addPartDescription(QStringLiteral("Part 1: Enable Recording, Upload 1000 Current Values"));
    m_completionTimer.setSingleShot(true);
    m_completionTimer.setInterval(DefaultCompletionTimeLimitMs);
    connect(&m_completionTimer, &QTimer::timeout, this, &TestProcess::completionOverdue);
}

bool TestProcess::checkPreconditions()
{
    logPreconditionsStart();
    MeasurementController* measurements = controller() ? controller()->getMeasurementController() : nullptr;
    bool met = true;
    // Without a measurement nothing would start and nothing would ever end the case.
    if (!measurements || measurements->getMeasurements().isEmpty()) {
        logPreconditionFailed(QStringLiteral(" needs at least one stored measurement"));
        met = false;
    }
    if (!controller() || !controller()->getProcessorController()) {
        logPreconditionFailed(QStringLiteral(" needs the processor controller"));
        met = false;
    }
    if (met)
        logPreconditionsMet();
    logPreconditionsEnd();
    return met;
}

void TestProcess::run()
{
    TestCase::run();
    setCurrentPart(1);
    setResult(RESULT_RUNNING);
    testStart();

    MeasurementController* measurements = controller()->getMeasurementController();
    ProcessorController* processors = controller()->getProcessorController();
    if (NotificationHub* notifications = controller()->notifications())
        connect(notifications, &NotificationHub::progressProcess, this, &TestProcess::processingReported);
    connect(processors, &MeasurementProcessing::allProcessingsFinished, this, &TestProcess::processorsFinished);
    // A run that ends before this loop is through reports here at once (a measurement without
    // kits); every other end comes from the pool through the event loop.
    m_inRun = true;
    // Kits are read when a measurement is first shown: one never shown would run without them.
    for (Measurement* measurement : measurements->getMeasurements()) {
        if (measurement->getKitList()->isEmpty() && !measurement->getKitIds().isEmpty())
            measurement->loadKitsForMeasurement();
    }
    for (int pass = 0; pass < Passes; ++pass) {
        for (Measurement* measurement : measurements->getMeasurements()) {
            connect(measurement, &Measurement::signalProcessingComplete, this,
                    &TestProcess::checkSignalProcessingSuccess, Qt::UniqueConnection);
            ++m_started;
            processors->processMeasurementQml(measurement, ProcessorController::KSolkaProcessor, false, true,
                                              QString());
        }
    }
    m_inRun = false;
    if (!hasEnded() && m_started > m_succeeded + m_failed)
        m_completionTimer.start();
}

void TestProcess::checkSignalProcessingSuccess(Measurement* measurement)
{
    qDebug().noquote() << QStringLiteral("Measurement processed: ") + (measurement ? measurement->getLabel() : QString());
    // Runs that end after the case (one that passed within its own loop) change nothing.
    if (hasEnded())
        return;
    ++m_succeeded;
    checkResult();
}

void TestProcess::checkResult()
{
    newLine();
    log() << QString(30, QLatin1Char('=')) << QStringLiteral("Signal Processings Started: ") + QString::number(m_started)
          << QStringLiteral("Signal Processings Suceeded: ") + QString::number(m_succeeded)
          << QStringLiteral("Signal Processings Failed: ") + QString::number(m_failed)
          << QStringLiteral("Signal Processings Aborted: ") + QString::number(m_aborted);
    if (m_started != m_succeeded + m_failed) {
        if (!m_inRun)
            m_completionTimer.start();
        return;
    }
    // Within the loop of run every end so far came at once, so no run's report is still on its way.
    if (!m_inRun && !processorsSettled()) {
        m_settling = true;
        m_completionTimer.start();
        return;
    }
    conclude();
}

void TestProcess::conclude()
{
    m_completionTimer.stop();
    m_settling = false;
    setResult(m_failed != 0 || m_aborted > 0 ? RESULT_FAIL : RESULT_PASS);
    testEnd();
}

void TestProcess::processingReported(const QString&, double progress)
{
    if (!hasEnded() && progress == NotificationHub::FailedProgress)
        ++m_aborted;
}

bool TestProcess::processorsSettled() const
{
    return controller()->getProcessorController()->processorCount() == 0;
}

void TestProcess::processorsFinished()
{
    if (m_settling && !hasEnded() && processorsSettled())
        checkResult();
}

void TestProcess::completionOverdue()
{
    if (hasEnded())
        return;
    if (m_settling) {
        // Another processing keeps the controller busy: judge by what was counted.
        qCWarning(vnTesting) << "TestProcess: the processor controller did not become idle, judging by the counts";
        checkResult();
        conclude();
        return;
    }
    const quint32 outstanding = m_started - m_succeeded - m_failed;
    const QString line = QStringLiteral("Fail: no processing ended for ")
            + QString::number(m_completionTimer.interval() / 1000.0) + QStringLiteral(" s, ")
            + QString::number(outstanding) + QStringLiteral(" outstanding");
    qCWarning(vnTesting).noquote() << line;
    newLine();
    log() << line;
    m_failed += outstanding;
    m_settling = false;
    checkResult();
    if (!hasEnded())
        conclude();
}
