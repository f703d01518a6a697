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

    function show(message) {
        messages = messages.concat([message])
        open()
    }

    title: qsTr("Something went wrong")
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, parent ? parent.width - 48 : 560)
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
