#pragma once
// What a simulated recording holds: its samples per track, as a download must store them.
#include "simrecording.h"

#include <QMap>

inline QMap<quint16, quint32> expectedSamples(const SimRecording& recording)
{
    QMap<quint16, quint32> counts;
    for (int track = 0; track < recording.tracks.size(); ++track) {
        quint32 n = 0;
        for (quint32 sample = 0; sample < recording.sampleCount(); ++sample)
            n += recording.hasSample(track, sample) ? 1 : 0;
        counts.insert(recording.tracks.at(track).id, n);
    }
    return counts;
}
