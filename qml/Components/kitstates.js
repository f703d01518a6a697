.pragma library
// Display texts of the kit states of the editions with kits (ORVIK 0, SOLKA 1, TALO 3), by the
// numbers the kits store in their state attribute.

var orvik = ["configured", "running", "stopped", "downloaded", "exported"]
var solka = ["configured", "initialised", "running", "stopped", "downloaded", "processed", "downloading",
             "processing"]
// The SOLKA state of a processed kit: its statistics can be shown.
var solkaProcessed = 5
var talo = ["configured", "running", "stopped", "downloaded", "processed"]

function text(edition, state) {
    var table = edition === 0 ? orvik : edition === 1 ? solka : edition === 3 ? talo : []
    var n = Number(state)
    return n >= 0 && n < table.length ? table[n] : "unknown (" + state + ")"
}
