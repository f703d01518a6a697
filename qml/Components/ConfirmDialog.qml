import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Asks before something that cannot be undone; the caller acts on accepted.
Dialog {
    id: dialog

    property string text: ""
    property string confirmText: qsTr("OK")

    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(480, parent ? parent.width - 48 : 480)

    Label {
        width: dialog.availableWidth
        text: dialog.text
        wrapMode: Text.WordWrap
    }

    footer: DialogButtonBox {
        Button {
            objectName: dialog.objectName + "_cancel"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: dialog.objectName + "_confirm"
            text: dialog.confirmText
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
