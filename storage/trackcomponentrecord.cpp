/*
 * Stores a vector-track component behind a version number, which tells the reader whether a unit
 * follows the name. The type code is not stored, so it reads back as -1.
 */
#include "trackcomponentrecord.h"

#include "helper.h"
#include "streamcheck.h"

#include <QDataStream>

namespace {
constexpr qint64 kUnitSince = 20161212;
}

void TrackComponentRecord::write(QDataStream& stream, const TrackComponentInfo& component)
{
    // The width survives its signed form: 200 is stored as -56 and cast back to 200.
    stream << qint64(Helper::getStorageVersion()) << qint8(component.width) << component.isSigned
           << component.scale << component.name << component.unit;
}

bool TrackComponentRecord::read(QDataStream& stream, TrackComponentInfo& component)
{
    component = TrackComponentInfo();
    qint64 version = 0;
    qint8 width = 0;
    stream >> version >> width >> component.isSigned >> component.scale;
    component.width = quint8(width);
    if (stream.status() != QDataStream::Ok || !StreamCheck::readString(stream, component.name))
        return false;
    if (version >= kUnitSince && !StreamCheck::readString(stream, component.unit))
        return false;
    return stream.status() == QDataStream::Ok;
}
