import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Shown on the first start: how sensors reach the program (USB, Bluetooth and, where the edition
// allows it, a WiFi bridge with the two settings it needs) and where recordings go. "Do not show
// again" turns the hint off for good.
Dialog {
    id: hint

    objectName: "welcomeHint"
    property string editionName: ""
    // The title of the window's panel of recordings ("Runs" in the running edition).
    property string measurementsName: qsTr("Measurements")
    readonly property string settingsFile: helper ? helper.settingsFileName() : ""
    // SOLKA switches the WiFi receiver off at every start.
    readonly property bool wifiPossible: typeof selectedApp === "undefined" || selectedApp !== 1
    readonly property bool wifiOn: helper !== null && String(helper.getSetting("Network/WifiReceiverActive")) === "true"
                                   && String(helper.getSetting("Interfaces/AutoConnectWifi")) === "true"
    readonly property string wifiText: !wifiPossible
        ? qsTr("This edition reaches its sensors over USB and Bluetooth only.")
        : wifiOn ? qsTr("WiFi bridges are accepted: a bridge that connects to this computer (data port %1) "
                        + "brings its sensor into the list.").arg(helper.getSetting("Network/WifiBridgeTcpPortData"))
                 : qsTr("To reach sensors through a WiFi bridge, quit the program, set "
                        + "Network/WifiReceiverActive=true and Interfaces/AutoConnectWifi=true in the settings "
                        + "file %1 and start it again.").arg(settingsFile)

    title: qsTr("Welcome to %1").arg(editionName)
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, parent ? parent.width - 48 : 560)
    standardButtons: Dialog.Ok

    // Only as wide as the dialogue: its height follows the wrapped texts (filling the dialogue would
    // make the dialogue's height depend on itself).
    ColumnLayout {
        width: parent.width
        spacing: 12
        Label {
            objectName: "welcomeHint_text"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: qsTr("Connect a sensor over USB or press Scan to look for sensors over Bluetooth. "
                       + "Connected sensors appear in the sensor list; recordings you download from them "
                       + "appear under %1, newest first.").arg(hint.measurementsName)
        }
        Label {
            objectName: "welcomeHint_wifi"
            Layout.fillWidth: true
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            text: hint.wifiText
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
