#pragma once
// Runs the processing algorithms over uploaded measurements and kits, and knows each processor's
// current algorithm version.
#include "measurementprocessing.h"

#include <QList>
#include <QString>

class Kit;
class MeasurementController;

class ProcessorController : public MeasurementProcessing
{
    Q_OBJECT
public:
    enum Processors {
        KCommonProcessor = 0,
        KTaloProcessor = 257,
        KSolkaProcessor = 1536,
        KMagnetoCalibrationProcessor = 2305
    };
    Q_ENUM(Processors)

    // One processMeasurement call as it was asked for.
    struct MeasurementRun
    {
        qulonglong measurementId = 0;
        quint16 processorId = 0;
        bool liveMode = false;
        bool forceProcess = false;
        QString kitString;
    };

    explicit ProcessorController(MeasurementController* measurementController = nullptr, QObject* parent = nullptr);

    MeasurementController* getMeasurementController() const { return m_measurementController; }
    // The algorithm version that a processor applies today; 0.0 for an unknown processor.
    static double processorVersion(quint16 processorId);

    const QList<MeasurementRun>& measurementRuns() const { return m_measurementRuns; }
    // No processor is built in yet, so a kit run fails unless a test says it succeeds.
    void setKitRunsSucceed(bool succeed) { m_kitRunsSucceed = succeed; }

public Q_SLOTS:
    // Writes no calibration or other result yet: the run is recorded and reported finished.
    void processMeasurement(quint64 measurementId, int processorId, bool liveMode, bool forceProcess,
                            const QString& kitString) override;
    // Processes the kit of a measurement with the given processor; a SOLKA kit's state follows
    // the outcome once the run has finished.
    void processKit(qulonglong measurementID, Kit* kit, int processorID);

private:
    MeasurementController* m_measurementController = nullptr;
    QList<MeasurementRun> m_measurementRuns;
    bool m_kitRunsSucceed = false;
};
