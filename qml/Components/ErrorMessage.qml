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
    // In the top right corner and not modal: a dialogue in use (a calibration, an update) stays usable.
    modal: false
    closePolicy: Popup.NoAutoClose
    width: Math.min(460, parent ? parent.width - 32 : 460)
    x: parent ? parent.width - width - 16 : 16
    y: 16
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
