#pragma once
// Makes the tracks that storage reads from streams. The application hands in its factory at
// start-up (which puts tracks into their worker thread); without one, tracks come straight from
// the catalogue.
#include <functional>

class Track;

namespace TrackCreator {

using Function = std::function<Track*(uint trackId)>;

void setCreator(Function creator);
Track* create(uint trackId);

} // namespace TrackCreator
