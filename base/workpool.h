#pragma once
// The threads the program's long work runs on: loads, saves and scans of stored objects, exports,
// imports, the plot back end, live saves, unpacking. Qt's global pool is left to Qt's own short
// work: the render thread converts a large image there in pieces and waits for them, so a long task
// of ours holding a global pool thread would freeze the window until it ends. Tracks, track lists
// and measurements are made in too many places to be handed a pool, so the work finds this one
// here; the application sets its size at start-up and waits for it at shutdown.
class QThreadPool;

namespace WorkPool {

QThreadPool* instance();

} // namespace WorkPool
