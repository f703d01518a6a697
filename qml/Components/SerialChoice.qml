import QtQuick 2.15
import QtQuick.Controls 2.15
import "ModelRows.js" as ModelRows

// A choice among the rows of a list (sensors, belts), by a value role; the value chosen before stays
// offered even when the list no longer holds it. noneText, when set, adds an entry for none;
// emptyText says why nothing is offered. The entries follow the list as rows come and go, keeping
// the choice.
ComboBox {
    id: box

    property string noneText: ""
    property string emptyText: ""
    readonly property bool empty: count === 0 || (count === 1 && noneText !== "" && currentIndex === 0 && value === "")
    readonly property string value: currentIndex >= 0 && currentIndex < count ? model[currentIndex].value : ""
    readonly property var entry: currentIndex >= 0 && currentIndex < count ? model[currentIndex] : null
    property QtObject source: null
    property var roles: ({})
    // The value the edited record held, offered whatever the list holds.
    property string kept: ""

    // extraRoles ({ name: role }) are kept in each entry for the caller.
    function fill(list, valueRole, labelRole, current, extraRoles) {
        var wanted = { value: valueRole, label: labelRole }
        for (var name in extraRoles)
            wanted[name] = extraRoles[name]
        roles = wanted
        kept = current ? current : ""
        source = list
        refill(kept)
    }

    function refill(current) {
        var rows = ModelRows.read(source, roles)
        var items = noneText !== "" ? [{ value: "", text: noneText }] : []
        var at = items.length > 0 && !current ? 0 : -1
        var keptListed = false
        for (var i = 0; i < rows.length; ++i) {
            var row = rows[i]
            row.text = row.label !== "" && row.label !== row.value ? row.label + "  ·  " + row.value : row.value
            if (row.value === current)
                at = items.length
            keptListed = keptListed || row.value === kept
            items.push(row)
        }
        if (kept !== "" && !keptListed) {
            if (kept === current)
                at = items.length
            items.push({ value: kept, text: kept })
        }
        model = items
        currentIndex = at >= 0 ? at : (items.length > 0 ? 0 : -1)
    }

    displayText: empty && emptyText !== "" ? emptyText : currentText
    textRole: "text"
    valueRole: "value"
    model: []

    Connections {
        target: box.source
        function onRowsInserted() { box.refill(box.value) }
        function onRowsRemoved() { box.refill(box.value) }
        function onModelReset() { box.refill(box.value) }
    }
}
