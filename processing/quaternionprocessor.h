#pragma once
// Orientation quaternions of every sensor of a measurement, by the filter the attribute
// "quatAlgo" chooses, after the gyroscope offset and the magnetometer compensation of the sensor.
#include "orientationfilter.h"
#include "processor.h"

#include <QMap>

class QuaternionProcessor : public Processor
{
    Q_OBJECT
public:
    using Processor::Processor;

    // The run for one sensor: one quaternion per accelerometer sample into DSP_QUAT_MADGWICK or
    // DSP_QUAT_MAHONY, stored as (q0, q1, -q2, -q3).
    void calcQuaternions(quint64 deviceSerial);

    // One filter step on this processor's state at its sample frequency.
    void madgwickUpdate(double gx, double gy, double gz, double ax, double ay, double az, double mx, double my,
                        double mz);
    void madgwickUpdateImu(double gx, double gy, double gz, double ax, double ay, double az);
    void mahonyUpdate(double gx, double gy, double gz, double ax, double ay, double az, double mx, double my,
                      double mz);
    void mahonyUpdateImu(double gx, double gy, double gz, double ax, double ay, double az);

    const OrientationState& filterState() const { return m_state; }
    void setSampleFrequency(double hertz) { m_sampleFrequency = hertz; }
    double sampleFrequency() const { return m_sampleFrequency; }
    // The measurement's rate over the down-sampling factor (0 counting as 1), in whole hertz.
    static double sampleFrequencyOf(quint16 samplingRate, quint16 downSampling);
    // The sensors of the last run that had no orientation made, each with what it did not record;
    // a caller that tells of them itself turns the notes off.
    QMap<quint64, QString> sensorsWithoutInputs() const { return m_withoutInputs; }
    void setNotesMissingInputs(bool notes) { m_notesMissingInputs = notes; }

public Q_SLOTS:
    void process() override;
    QString name() const override;
    QString shortName() const override;

private:
    OrientationState m_state;
    double m_sampleFrequency = 0.0;
    QMap<quint64, QString> m_withoutInputs;
    bool m_notesMissingInputs = true;
};
