import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Shown on the first start: what to do first. "Do not show again" turns the hint off for good.
Dialog {
    id: hint

    property string editionName: ""

    title: qsTr("Welcome to %1").arg(editionName)
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, parent ? parent.width - 48 : 520)
    standardButtons: Dialog.Ok

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: qsTr("Connect a sensor over USB or press Scan to look for sensors over Bluetooth. "
                       + "Connected sensors appear in the sensor list; recordings you download from them "
                       + "appear under Measurements, newest first.")
        }
        CheckBox {
            id: dontShowAgain
            text: qsTr("Do not show again")
        }
    }

    onAccepted: {
        if (dontShowAgain.checked && helper)
            helper.setSetting("Gui/GuiShowWelcomeScreen", false)
    }
}
