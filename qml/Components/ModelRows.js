.pragma library

// The rows of an item model as plain objects holding the asked roles ({ name: role number }); an
// empty list for a null model. Used to fill choice lists that add entries of their own.
function read(model, roles) {
    var list = []
    if (!model)
        return list
    var n = model.rowCount()
    for (var r = 0; r < n; ++r) {
        var index = model.index(r, 0)
        var row = {}
        for (var name in roles) {
            var value = model.data(index, roles[name])
            row[name] = value === undefined || value === null ? "" : String(value)
        }
        list.push(row)
    }
    return list
}
