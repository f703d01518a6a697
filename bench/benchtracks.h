// Tracks for a parser benchmark: one per track of a simulated recording, handed to the parser.
#pragma once

#include "simrecording.h"
#include "track.h"

#include <memory>
#include <vector>

// With storeNothing every track is of the id that keeps no samples, so only the parsing is timed.
template <typename Parser>
std::vector<std::unique_ptr<Track>> makeBenchTracks(Parser& parser, const SimRecording& recording,
                                                    bool storeNothing)
{
    std::vector<std::unique_ptr<Track>> tracks;
    for (int i = 0; i < recording.tracks.size(); ++i) {
        tracks.emplace_back(Track::createFromId(storeNothing ? 2049 : recording.tracks.at(i).id));
        tracks.back()->setTrackWidth(recording.tracks.at(i).dataWidth());
        parser.setTrack(quint8(i), tracks.back().get());
    }
    return tracks;
}
