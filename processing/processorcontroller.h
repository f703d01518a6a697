#pragma once
// Runs the processing algorithms over uploaded measurements and kits.
#include <QObject>

class Kit;
class MeasurementController;

class ProcessorController : public QObject
{
    Q_OBJECT
public:
    enum Processors { KCommonProcessor = 0 };
    Q_ENUM(Processors)

    explicit ProcessorController(MeasurementController* measurementController = nullptr, QObject* parent = nullptr);

    MeasurementController* getMeasurementController() const { return m_measurementController; }

public Q_SLOTS:
    // Processes the kit of a measurement with the given processor.
    void processKit(qulonglong measurementID, Kit* kit, int processorID);

private:
    MeasurementController* m_measurementController = nullptr;
};
