#pragma once
// Catalogue record of a track id: sample kind, decoding, unit, names, components and chunk capacity.
#include "trackcomponentinfo.h"
#include "trackids.h"

#include <QString>
#include <QVector>

struct TrackTypeInfo
{
    // How one sample of the track is held.
    enum SampleKind { ScalarSamples = 0, VectorSamples = 1, RawPayloadSamples = 2, KeyValueSamples = 3 };

    quint32 trackId = 0;
    qint32 sampleKind = ScalarSamples;
    // Type code handed on to the exporter per column (255, 0, 1 or 4).
    quint8 typeCode = 255;
    bool isSigned = true;
    double scale = 1.0;
    QString unit = QStringLiteral("-");
    QString displayName;
    QString shortName;
    // One entry per vector component, in sample order; held by value, so copies are independent.
    QVector<TrackComponentInfo> components;
    qint32 maxSamplesPerChunk = 99968;
    // Default maximum distance (in samples) of a nearest-sample lookup; -1: no limit.
    qint32 typeInt = -1;
};

// Builds the record of a track id; ids without an entry get the defaults with the id in the names.
// Reentrant, no state.
TrackTypeInfo trackTypeInfo(uint trackId);
