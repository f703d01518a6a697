.pragma library

// A sensor as the running edition's screens name it: its label with the serial beside it, or the
// serial alone when the sensor list knows no label for it. labelRole is the list's label role.
function text(devices, labelRole, serial) {
    if (!serial)
        return ""
    var row = devices ? devices.getRowBySerial(serial) : -1
    var label = row >= 0 ? devices.data(devices.index(row, 0), labelRole) : ""
    return label && label !== serial ? label + " (" + serial + ")" : serial
}
