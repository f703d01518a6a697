#pragma once
// One component of a vector track: byte width in the device data, signedness, scale, name, unit
// and the per-column type code handed on to the exporter (-1: none).
#include <QString>

struct TrackComponentInfo
{
    TrackComponentInfo() = default;
    TrackComponentInfo(quint8 width, bool isSigned, double scale, const QString& name,
                       const QString& unit, qint16 code = -1)
        : width(width), isSigned(isSigned), scale(scale), name(name), unit(unit), code(code)
    {
    }

    bool operator==(const TrackComponentInfo& other) const
    {
        return width == other.width && isSigned == other.isSigned && scale == other.scale
            && name == other.name && unit == other.unit && code == other.code;
    }

    // The defaults are those of a record about to be read from a stream.
    quint8 width = 0;
    bool isSigned = false;
    double scale = 0.0;
    QString name;
    QString unit = QStringLiteral("-");
    qint16 code = -1;
};
