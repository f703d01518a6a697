import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// The statistics of a processed SOLKA measurement in four views: the dashboard of all soldiers,
// and one soldier's details, days and heart rate. A click on a dashboard row chooses the soldier.
Page {
    id: page
    objectName: "solkaStatisticsPage"

    property var measurement: null
    // The kit model of the measurement's own kits.
    property var kitModel: typeof kitInMeasurementModel !== "undefined" ? kitInMeasurementModel : null
    readonly property alias measurementId: follower.measurementId
    // A reload lists a new object of the measurement: the views show it, with its kits.
    MeasurementFollower {
        id: follower
        page: page
        measurement: page.measurement
        onFollowed: {
            if (page.kitModel)
                page.kitModel.loadKitsForMeasurement(current)
            page.measurement = current
        }
    }
    property string kitId: ""
    readonly property string hipSerial: kitModel && kitId !== "" ? kitModel.getKitAttributeQML(kitId, 2) : ""

    header: ColumnLayout {
        spacing: 0

        ToolBar {
            Layout.fillWidth: true

            RowLayout {
                anchors.fill: parent
                anchors.rightMargin: 8
                spacing: 8

                ToolButton {
                    objectName: "backButton"
                    text: "\u2190 " + qsTr("Back")
                    onClicked: if (page.StackView.view) page.StackView.view.pop()
                }
                Label {
                    objectName: "pageTitle"
                    Layout.fillWidth: true
                    text: qsTr("Statistics") + (page.measurement && page.measurement.LabelText !== ""
                                                ? " – " + page.measurement.LabelText : "")
                    color: "white"
                    font.pixelSize: 18
                    font.bold: true
                    elide: Text.ElideRight
                }
                Label {
                    visible: tabs.currentIndex > 0
                    text: qsTr("Soldier")
                    color: "white"
                }
                ComboBox {
                    id: kitChoice
                    objectName: "solkaKitChoice"
                    visible: tabs.currentIndex > 0
                    Layout.preferredWidth: 220
                    model: page.kitModel
                    textRole: "KitName"
                    valueRole: "KitID"
                    displayText: currentIndex < 0 ? qsTr("none chosen") : currentText
                    onActivated: page.kitId = currentValue
                    // Until a soldier is chosen the views show the one the chooser shows.
                    function adoptShown() {
                        if (page.kitId === "" && currentIndex >= 0)
                            page.kitId = valueAt(currentIndex)
                    }
                    onCurrentIndexChanged: adoptShown()
                    onCountChanged: adoptShown()
                    Component.onCompleted: adoptShown()
                }
            }
        }

        TabBar {
            id: tabs
            Layout.fillWidth: true

            TabButton {
                objectName: "solkaTabDashboard"
                text: qsTr("Dashboard")
            }
            TabButton {
                objectName: "solkaTabSoldier"
                text: qsTr("Soldier details")
            }
            TabButton {
                objectName: "solkaTabDaily"
                text: qsTr("Daily view")
            }
            TabButton {
                objectName: "solkaTabHeartRate"
                text: qsTr("Heart-rate view")
            }
        }
    }

    onKitIdChanged: kitChoice.currentIndex = kitChoice.indexOfValue(kitId)

    StackLayout {
        anchors.fill: parent
        currentIndex: tabs.currentIndex

        SolkaDashboardView {
            objectName: "solkaDashboardView"
            kitModel: page.kitModel
            onKitChosen: {
                page.kitId = kitId
                tabs.currentIndex = 1
            }
        }
        SoldierDetailsView {
            objectName: "soldierDetailsView"
            kitModel: page.kitModel
            kitId: page.kitId
        }
        SolkaDailyView {
            objectName: "solkaDailyView"
            kitModel: page.kitModel
            measurement: page.measurement
            kitId: page.kitId
            hipSerial: page.hipSerial
        }
        SolkaHeartRateView {
            objectName: "solkaHeartRateView"
            kitModel: page.kitModel
            measurement: page.measurement
            kitId: page.kitId
            hipSerial: page.hipSerial
        }
    }
}
