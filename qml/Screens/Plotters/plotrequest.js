.pragma library

// A fresh request of the plot back end for one track of a sensor; each request is used once.
function make(backend, measurement, device, trackId) {
    var params = backend.getParams()
    params.MeasurementIdStr = measurement.MeasurementIdString
    params.DeviceIdStr = device
    params.trackId = trackId
    return params
}

// The lowest and highest value of a list of numbers read through `at`, looking at no more than
// about 4000 of them; { min, max }, or null for none.
function bounds(count, at) {
    if (count <= 0)
        return null
    var step = Math.max(1, Math.floor(count / 4000))
    var low = Infinity, high = -Infinity
    for (var i = 0; i < count; i += step) {
        var v = at(i)
        low = Math.min(low, v)
        high = Math.max(high, v)
    }
    var last = at(count - 1)
    low = Math.min(low, last)
    high = Math.max(high, last)
    if (low === high) {
        low -= 1
        high += 1
    }
    return { min: low, max: high }
}
