#pragma once
// The single-purpose computations that belong to no edition, one chosen by the processor id:
// magnetometer calibration and compensation, the ideal sphere, magnitudes, earth-referenced tracks,
// tag counts, UWB speed and sprints, angles between two sensors, ground contact and the gyroscope
// offset compensation.
#include "kernelprocessor.h"

class CommonProcessor : public KernelProcessor
{
    Q_OBJECT
public:
    using KernelProcessor::KernelProcessor;
    ~CommonProcessor() override;

    // The gyroscope less the mean of its samples numbered 0 to 5000; true also when inputs are missing.
    bool calcGyroCompensated(quint64 serial);
    // output becomes input's samples plus offset; it is saved and released.
    static void addOffsetToTrack(Track* input, Track* output, double offset);
    // 400 points on a sphere of radius 20 about the origin, to plot beside the compensated field.
    void generateIdealMagnetoSphere(quint64 serial);
    // The angles of the second sensor's orientation relative to the first, stored on both.
    bool anglesBetweenSensors(quint64 first, quint64 second);

public Q_SLOTS:
    void process() override;
    QString name() const override;
    QString shortName() const override;
    void startProcessing();

private:
    // The per-device row of the dispatch for that processor id.
    void processDevice(quint64 processorId, quint64 serial);
    // The compensated magnetometer and, when it could be made, the ideal sphere beside it; false
    // when it could not.
    bool compensateWithSphere(quint64 processorId, quint64 serial);
    // Notes for the end of the run what a sensor did not record of those tracks, or which processing
    // must make them first.
    void reportMissingRecording(quint64 processorId, quint64 serial, const QList<quint16>& trackIds);
};
