#pragma once
// The bridge between stored tracks and the generated numeric kernels: the base of the processors
// whose computations rest on kernels. It turns track samples into kernel arrays, runs a kernel
// chunk by chunk (or on a fixed window) and writes its results into derived tracks.
#include "kernelarray.h"
#include "processor.h"

class KernelProcessor : public Processor
{
    Q_OBJECT
public:
    using Processor::Processor;
    ~KernelProcessor() override;

    static KernelArray createArray(int count);
    static KernelArray listToArray(const QList<double>& values);
    static KernelArray sampleNumbersToArray(const QList<quint32>& sampleNumbers);
    // The sample numbers (or the values) of the inputs' track of that id over [from, to], read with
    // the range pinned only while it is read; an empty array when the track is not among inputs.
    KernelArray trackToArray(const QMap<quint16, Track*>& inputs, quint64 serial, quint16 trackId, quint32 from,
                             quint32 to, bool sampleNumbers);

    // Each true when it ran to its end; false when an input was missing (or, for the calibration,
    // when no record could be made).
    bool calculateGCT(quint64 serial);
    bool calculateSpeedDeca(quint64 serial);
    bool detectSprints(quint64 serial);
    bool countTagTypes(quint64 serial);
    bool magnetoMeterCalibration(quint64 serial);
    bool magnetoMeterCompensationDynamic(quint64 serial);

protected:
    // Whether the measurement holds a track list for the device (none is made for asking).
    bool hasTrackList(quint64 serial) const;

private:
    struct Texts
    {
        const char* start;
        const char* abort;
        const char* done;
    };
    struct Tracks
    {
        QMap<quint16, Track*> inputs;
        QMap<quint16, Track*> outputs;
    };
    // The common head of a computation: outputs created, inputs looked up, outputs cleared. False
    // (logged with the abort text) when an input is missing.
    bool beginComputation(quint64 serial, const Texts& texts, const QString& processorName,
                          const QList<quint16>& inputIds, const QList<quint16>& outputIds, Tracks* tracks);
    bool endComputation(quint64 serial, const Texts& texts, const Tracks& tracks);
};
