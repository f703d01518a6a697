#pragma once
// What is known of each processing without running it: the name the screens give it, the
// algorithm version kits compare against, the recorded tracks it needs, why it cannot run on a
// measurement, why a plot preset has nothing to show, and which ids the common processor computes.
#include <QCoreApplication>
#include <QList>
#include <QString>

class Measurement;

class ProcessorCatalogue
{
    Q_DECLARE_TR_FUNCTIONS(ProcessorCatalogue)
public:
    // The algorithm version that a processor applies today; 0.0 for every other id.
    static double processorVersion(quint16 processorId);
    // Whether the id names one of the common computations.
    static bool isCommonProcessorId(int processorId);
    // The name the screens give the processing of that id ("Orientation (Madgwick)"); the
    // processor's own name for an id the screens do not offer.
    static QString processingName(int processorId);
    // Whether the device of that serial is a sensor: kits and the measurement itself keep tracks
    // under their ids too.
    static bool isSensor(Measurement* measurement, quint64 serial);
    // The recorded tracks a processing cannot run without (none for a processing not listed).
    static QList<quint16> requiredTracks(int processorId);
    // What the device did not record of those tracks, in the user's words ("the sensor recorded no
    // gyroscope"), or, for computed tracks, which processing must run first ("run Orientation
    // (Madgwick) first"); empty when it has them all.
    static QString missingRecording(Measurement* measurement, const QString& device, const QList<quint16>& trackIds);
    // Why the processing of that id cannot run on the measurement (no sensor of it recorded what
    // the processing needs); empty when it can.
    static QString unavailableReason(Measurement* measurement, int processorId);
    // Why the device has no data to plot of those tracks, which those processings make: what the
    // device did not record for them, or that nothing made the tracks yet ("Orientation (Madgwick)
    // made none", "the measurement has not been processed for it").
    static QString plotShortfall(Measurement* measurement, const QString& device, const QList<quint16>& trackIds,
                                 const QList<int>& processorIds);
};
