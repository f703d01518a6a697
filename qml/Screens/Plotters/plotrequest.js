.pragma library

// A fresh request of the plot back end for one track of a sensor; each request is used once.
function make(backend, measurement, device, trackId) {
    var params = backend.getParams()
    params.MeasurementIdStr = measurement.MeasurementIdString
    params.DeviceIdStr = device
    params.trackId = trackId
    return params
}

// The pixel columns a plot area `width` wide covers; at least 1.
function columnsOf(width) {
    return Math.max(1, Math.ceil(width))
}

// Whether a plot area `columns` wide now, gathered in `asked` columns, shows too few or too many
// columns to keep.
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
