#pragma once
// Base of the processing algorithms; a result that is a new measurement is announced.
#include <QObject>

class Measurement;

class Processor : public QObject
{
    Q_OBJECT
public:
    enum QuaternionAlgo { QUATERNION_DEFAULT = 0 };
    Q_ENUM(QuaternionAlgo)

    explicit Processor(QObject* parent = nullptr);

Q_SIGNALS:
    void OutputMeasurementCreated(Measurement* measurement);
};
