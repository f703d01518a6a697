.pragma library
// Durations as the screens write them ("1 h 2 min 5 s", "2 min 5 s", "5 s"), and the stop time a
// recording gets when it is seen to end.

function text(seconds) {
    var s = Math.max(0, Math.round(seconds))
    var h = Math.floor(s / 3600)
    var m = Math.floor((s % 3600) / 60)
    return (h > 0 ? h + " h " : "") + (h > 0 || m > 0 ? m + " min " : "") + (s % 60) + " s"
}

// From a start time to now (both dates); empty without a start.
function since(start, now) {
    return start ? text((now.getTime() - start.getTime()) / 1000) : ""
}

// A recording seen to end: a stop time missing, not after its start (none was taken) or still
// ahead (a timed stop that came early) becomes now. A time never set reads as an invalid date.
function markStopped(measurement) {
    var start = measurement ? measurement.StartTime : null
    if (!start || isNaN(start.getTime()))
        return
    var stop = measurement.StopTime
    var now = new Date()
    if (!stop || isNaN(stop.getTime()) || stop.getTime() <= start.getTime() || stop.getTime() > now.getTime())
        measurement.setStopTime(now)
}
