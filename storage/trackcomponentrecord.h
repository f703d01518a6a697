#pragma once
// Stored form of one vector-track component inside the track record.
#include "trackcomponentinfo.h"

class QDataStream;

namespace TrackComponentRecord {

void write(QDataStream& stream, const TrackComponentInfo& component);
// Reads into a record that starts from the stream defaults (width 0, unsigned, scale 0, unit "-").
bool read(QDataStream& stream, TrackComponentInfo& component);
// Smallest stored component: version, width, signed flag, scale and an empty name.
constexpr qint64 kMinBytes = 8 + 1 + 1 + 8 + 4;

} // namespace TrackComponentRecord
