import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// The frame of a kit editor: a new kit (kitId empty) or an existing one, its name, the edition's
// fields, why it cannot be saved yet, and Create or Save.
Dialog {
    id: dialog

    // Hexadecimal id of the kit edited; empty for a new kit.
    property string kitId: ""
    property string blocker: ""
    property alias name: nameField.text
    default property alias fields: fieldColumn.data
    readonly property bool canSave: blocker === "" && name.trim() !== ""
    // What an empty sensor choice shows: the sensors offered are those of this edition in no kit.
    readonly property string noSensorText: qsTr("No free %1 sensor is online").arg(helper ? helper.getAppCodeName() : "")

    signal saveClicked()

    title: kitId === "" ? qsTr("New kit") : qsTr("Kit %1").arg(name)
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, parent ? parent.width - 48 : 520)

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        TextField {
            id: nameField
            objectName: "kitName"
            Layout.fillWidth: true
            placeholderText: qsTr("Name of the kit")
            selectByMouse: true
        }
        ColumnLayout {
            id: fieldColumn
            Layout.fillWidth: true
            spacing: 4
        }
    }

    footer: Pane {
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            Label {
                objectName: "kitBlocker"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: "#B71C1C"
                text: dialog.name.trim() === "" ? qsTr("Give the kit a name.") : dialog.blocker
            }
            Button {
                text: qsTr("Cancel")
                flat: true
                onClicked: dialog.close()
            }
            Button {
                objectName: "saveKit"
                highlighted: true
                enabled: dialog.canSave
                text: dialog.kitId === "" ? qsTr("Create") : qsTr("Save")
                onClicked: {
                    dialog.saveClicked()
                    dialog.close()
                }
            }
        }
    }
}
