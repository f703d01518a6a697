.pragma library

// Look-ups in the plot presets table (the context property plotPresets): per preset its chart kind
// (PlotterTypes), title, tracks (the first is its first output track), the processor ids that
// produce that track when it is missing, the editions that list it and, for a chart that titles its
// axes from the table, "axes": the x and y axis titles.

// The entry of a preset number; null for a number the table does not hold.
function entry(table, preset) {
    for (var i = 0; i < (table ? table.length : 0); ++i) {
        if (table[i].preset === preset)
            return table[i]
    }
    return null
}

// The presets an edition lists, in table order.
function forEdition(table, edition) {
    return (table || []).filter(function (p) { return p.editions.indexOf(edition) >= 0 })
}
