import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// The main window every edition shares: title bar with the storage path, the edition's panels in a
// grid, and the progress and message bar fed by the notification hub.
ApplicationWindow {
    id: window

    // Edition folder name, used in the title when the program carries no name of its own.
    property string editionCode: ""
    // Panels of the edition, laid out in as many columns as the window is wide enough for.
    default property alias panels: grid.data

    readonly property string programName: Qt.application.name !== "" ? Qt.application.name
                                                                      : "Varnel " + editionCode
    readonly property string storagePath: helper ? helper.getBasePath() : ""

    width: 1200
    height: 760
    minimumWidth: 480
    minimumHeight: 360
    visible: true
    title: programName + " " + Qt.application.version

    Material.theme: Material.Light
    Material.primary: "#00796B"
    Material.accent: "#FFA000"

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 12

            Image {
                source: "qrc:/qml/images/imagelogo_100.png"
                sourceSize.height: 36
                Layout.preferredHeight: 36
                Layout.preferredWidth: 36
                fillMode: Image.PreserveAspectFit
            }
            Label {
                text: window.programName
                font.pixelSize: 20
                font.bold: true
                color: "white"
            }
            Item { Layout.fillWidth: true }
            Label {
                text: window.storagePath !== "" ? qsTr("Storage: %1").arg(window.storagePath)
                                                : qsTr("No storage session selected")
                color: "white"
                elide: Text.ElideMiddle
                horizontalAlignment: Text.AlignRight
                Layout.maximumWidth: window.width * 0.6
            }
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: grid.implicitHeight + 24
        clip: true

        GridLayout {
            id: grid
            x: 12
            y: 12
            width: scroller.availableWidth - 24
            // Panels share the window's height and scroll once they would get too small.
            height: Math.max(implicitHeight, scroller.availableHeight - 24)
            columns: Math.max(1, Math.floor(width / 360))
            rowSpacing: 12
            columnSpacing: 12
        }
    }

    footer: StatusBar {
        objectName: "statusBar"
        hub: notificationHub
    }

    WelcomeHint {
        editionName: window.programName
        Component.onCompleted: if (isFirstStart) open()
    }
}
