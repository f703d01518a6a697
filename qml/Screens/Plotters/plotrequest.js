.pragma library

// A fresh request of the plot back end for one track of a sensor; each request is used once.
function make(backend, measurement, device, trackId) {
    var params = backend.getParams()
    params.MeasurementIdStr = measurement.MeasurementIdString
    params.DeviceIdStr = device
    params.trackId = trackId
    return params
}

// Every how many samples a point is taken so that `count` samples give about two points for each of
// `columns` pixel columns; at least 1.
function factorFor(count, columns) {
    if (count <= 0 || columns <= 0)
        return 1
    return Math.max(1, Math.ceil(count / (2 * columns)))
}

// Whether a plot area `columns` wide now, thinned for `asked` columns, shows too few or too many
// points a column to keep.
function resized(asked, columns) {
    return columns > 1 && (columns > asked * 1.25 || columns < asked / 1.25)
}

// The smallest rectangle ({ x, y, width, height }) holding both; either may be null.
function unite(a, b) {
    if (!a)
        return b ? { x: b.x, y: b.y, width: b.width, height: b.height } : null
    if (!b)
        return a
    var left = Math.min(a.x, b.x), top = Math.min(a.y, b.y)
    var right = Math.max(a.x + a.width, b.x + b.width), bottom = Math.max(a.y + a.height, b.y + b.height)
    return { x: left, y: top, width: right - left, height: bottom - top }
}

// The first and last sample numbers kept of a whole track of `samples` samples numbered lowest ..
// highest without a gap, thinned to every `factor`-th; null when the numbers have gaps.
function wholeTrackSpan(lowest, highest, samples, factor) {
    if (samples <= 0 || factor < 1 || highest - lowest + 1 !== samples)
        return null
    return { first: lowest, last: lowest + Math.floor((samples - 1) / factor) * factor }
}
