import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A failure the user must see: stays open until closed; failures reported while it is open are
// added below the first.
Dialog {
    id: dialog

    objectName: "errorMessage"
    property var messages: []
    readonly property string text: messages.join("\n")

    // The open dialogue the failure speaks of ({ x, y, width, height } in the parent's coordinates),
    // which the message must not cover; null: none.
    property var avoid: null
    readonly property int preferredWidth: Math.min(460, parent ? parent.width - 32 : 460)

    function show(message, avoidRect) {
        messages = messages.concat([message])
        avoid = avoidRect || null
        place()
        open()
    }

    // In the top right corner; beside (or else below or above) a dialogue to avoid, where the most
    // room is.
    function place() {
        var w = parent ? parent.width : 800
        var h = parent ? parent.height : 600
        width = preferredWidth
        x = w - width - 16
        y = 16
        if (!avoid)
            return
        var right = w - (avoid.x + avoid.width)
        var left = avoid.x
        var below = h - (avoid.y + avoid.height)
        var above = avoid.y
        if (Math.max(right, left) >= 260) {
            width = Math.min(preferredWidth, Math.max(right, left) - 24)
            x = right >= left ? w - width - 12 : 12
        } else if (Math.max(below, above) >= 160) {
            width = preferredWidth
            y = below >= above ? avoid.y + avoid.height + 8 : 8
        }
    }

    title: qsTr("Something went wrong")
    // Not modal: a dialogue in use (a calibration, an update) stays usable.
    modal: false
    closePolicy: Popup.NoAutoClose
    onClosed: messages = []

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        Label {
            objectName: "errorMessageText"
            text: dialog.text
            wrapMode: Text.WordWrap
            color: "#B71C1C"
            Layout.fillWidth: true
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "errorMessageClose"
            text: qsTr("Close")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
