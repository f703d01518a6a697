import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// The device test screens: the "Event Log" and "Tests" tabs (a drawer below 500 wide), and a
// snackbar with each connection notice of the hub. Without a test controller the "Tests" tab is
// left out.
Pane {
    id: screens

    objectName: "qatrelScreens"
    property QtObject tests: testController
    property QtObject setup: setupController
    property QtObject hub: notificationHub
    readonly property bool narrow: width < 500
    // 0: "Event Log", 1: "Tests".
    property int currentIndex: 0
    readonly property var pageNames: tests ? [qsTr("Event Log"), qsTr("Tests")] : [qsTr("Event Log")]

    Layout.fillWidth: true
    Layout.fillHeight: true
    Layout.minimumHeight: 480
    padding: 0
    Material.elevation: 2

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabs
            objectName: "qatrel_tabs"
            visible: !screens.narrow
            currentIndex: screens.currentIndex
            onCurrentIndexChanged: screens.currentIndex = currentIndex
            Layout.fillWidth: true
            Repeater {
                model: screens.pageNames
                TabButton { objectName: "qatrel_tab_" + index; text: modelData || "" }
            }
        }
        RowLayout {
            visible: screens.narrow
            Layout.fillWidth: true
            ToolButton {
                objectName: "qatrel_menu"
                text: "\u2630"
                onClicked: drawer.open()
            }
            Label {
                text: screens.pageNames[Math.min(screens.currentIndex, screens.pageNames.length - 1)] || ""
                font.bold: true
            }
        }
        StackLayout {
            currentIndex: Math.min(screens.currentIndex, screens.pageNames.length - 1)
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12
            EventLogTab {
                objectName: "qatrel_eventLog"
                setup: screens.setup
            }
            Loader {
                objectName: "qatrel_testsLoader"
                active: screens.tests !== null
                sourceComponent: TestsTab {
                    objectName: "qatrel_tests"
                    tests: screens.tests
                    setup: screens.setup
                    names: helper
                    sensors: typeof devOnlineModel !== "undefined" ? devOnlineModel : null
                }
            }
        }
    }

    Drawer {
        id: drawer
        objectName: "qatrel_drawer"
        width: 220
        height: screens.ApplicationWindow.window ? screens.ApplicationWindow.window.height : 400
        ColumnLayout {
            width: parent.width
            Repeater {
                model: screens.pageNames
                ItemDelegate {
                    objectName: "qatrel_drawerItem_" + index
                    text: modelData || ""
                    Layout.fillWidth: true
                    onClicked: {
                        screens.currentIndex = index
                        drawer.close()
                    }
                }
            }
        }
    }

    Popup {
        id: snackbar
        objectName: "qatrel_snackbar"
        property string text: ""
        x: Math.round((screens.width - implicitWidth) / 2)
        y: screens.height - implicitHeight - 16
        padding: 12
        closePolicy: Popup.NoAutoClose
        Material.theme: Material.Dark
        background: Rectangle { color: "#323232"; radius: 4 }
        Label { text: snackbar.text; color: "white" }
        Timer {
            id: snackTimer
            interval: 4000
            onTriggered: snackbar.close()
        }
    }
    Connections {
        target: screens.hub
        function onProgressConnection(InfoString, Progress) {
            snackbar.text = InfoString
            snackbar.open()
            snackTimer.restart()
        }
    }
}
