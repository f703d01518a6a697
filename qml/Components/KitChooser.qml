import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// The kits of the library with a check box each, for choosing the kits of a recording. Only kits that
// choosable(row) accepts can be ticked; the choice is the kit model's selection.
ColumnLayout {
    id: chooser

    property QtObject kits: null
    // Whether the kit of the row (the delegate's model data) may be chosen now.
    property var choosable: function (row) { return true }
    // A short line under the kit's name.
    property var detail: function (row) { return "" }
    readonly property int count: list.count
    // Ids of the kits a running recording took: shown ticked while it runs.
    property var runningIds: []

    // Ids (hexadecimal text) of the chosen kits, in list order.
    function chosenIds() {
        var ids = []
        if (!kits)
            return ids
        var all = kits.getKitIDs()
        for (var i = 0; i < all.length; ++i) {
            var kit = kits.getKitByIdString(all[i])
            if (kit && kit.isSelected())
                ids.push(all[i])
        }
        return ids
    }

    spacing: 4

    Label {
        text: qsTr("Kits")
        font.bold: true
    }
    Label {
        visible: list.count === 0
        text: qsTr("No kits yet: make one in the kit list first.")
        color: Material.hintTextColor
        font.italic: true
    }
    ListView {
        id: list
        objectName: "kitChoice"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, 220)
        clip: true
        model: chooser.kits
        ScrollBar.vertical: ScrollBar {}

        delegate: CheckDelegate {
            width: ListView.view.width
            // Rows are refreshed as their sensors change, and the rule is asked again then.
            enabled: model.KitSelected === true || chooser.choosable(model)
            checked: model.KitSelected === true || chooser.runningIds.indexOf(model.KitID) >= 0
            text: (model.KitName ? model.KitName : model.KitID)
                  + (chooser.detail(model) !== "" ? "  ·  " + chooser.detail(model) : "")
            onToggled: chooser.kits.setKitSelected(chooser.kits.getKitByIdString(model.KitID), checked)
        }
    }
}
