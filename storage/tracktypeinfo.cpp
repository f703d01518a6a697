#include "tracktypeinfo.h"

TrackTypeInfo trackTypeInfo(uint trackId)
{
    TrackTypeInfo info;
    info.trackId = trackId;
    info.displayName = QObject::tr("Unknown Track (ID=") + QString::number(trackId) + QStringLiteral(")");
    info.shortName = QStringLiteral("UnkownTrack_") + QString::number(trackId);
    return info;
}
