/*
 * Finds and makes tracks through one list; the two combined look-ups build on input() and
 * output().
 */
#include "sensortracks.h"

#include "track.h"
#include "trackcreator.h"
#include "tracklist.h"

SensorTracks::SensorTracks(TrackList* list)
    : m_list(list)
{
}

quint64 SensorTracks::serial() const
{
    return m_list ? m_list->getDeviceSerial() : 0;
}

Track* SensorTracks::input(quint16 trackId) const
{
    return m_list && m_list->hasTrack(trackId) ? m_list->getTrack(trackId, false) : nullptr;
}

Track* SensorTracks::output(uint trackId) const
{
    // The list is checked first, so a null one leaves no new track behind without a holder.
    Track* track = m_list ? TrackCreator::create(trackId) : nullptr;
    return track ? m_list->addUnfinishedTrack(track) : nullptr;
}

Track* SensorTracks::clearedOutput(uint trackId) const
{
    Track* track = output(trackId);
    if (track)
        track->clearSamples();
    return track;
}

Track* SensorTracks::inputOrOutput(uint trackId) const
{
    // Looked up first, because output() would replace the track already there.
    Track* track = input(quint16(trackId));
    return track ? track : output(trackId);
}
