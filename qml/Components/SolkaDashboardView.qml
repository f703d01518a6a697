import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// The measurement's soldiers at a glance: one row per kit with its state, resting energy
// expenditure and kit statistics; a click on a row chooses the kit.
Item {
    id: view

    property var kitModel: null

    signal kitChosen(string kitId)

    readonly property var columnTitles: [qsTr("Soldier"), qsTr("State"), qsTr("REE (kJ/min)"), qsTr("Active ratio"),
                                         qsTr("Heart rate to active ratio"), qsTr("Days OK")]
    readonly property var columnWidths: [0.24, 0.14, 0.12, 0.16, 0.2, 0.14]

    // As many decimals as the value needs, at most two: 4.72, 4.7, 5.
    function shortNumber(value) {
        return String(Number(Number(value).toFixed(2)))
    }

    function cellWidth(column) {
        return Math.floor(list.width * columnWidths[column])
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Row {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            Repeater {
                model: view.columnTitles
                Label {
                    width: view.cellWidth(index)
                    height: 40
                    leftPadding: 12
                    verticalAlignment: Text.AlignVCenter
                    text: modelData
                    font.bold: true
                    elide: Text.ElideRight
                }
            }
        }

        ListView {
            id: list
            objectName: "solkaDashboardList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: view.kitModel

            delegate: ItemDelegate {
                id: row
                objectName: "solkaDashboardRow"
                width: ListView.view.width
                height: 48
                padding: 0
                // Read once per row: the kit statistics come from the measurement's files.
                readonly property var stats: model.KitStats ? model.KitStats : ["-", "-", "-"]
                readonly property var cells: [
                    model.KitName ? model.KitName : "",
                    view.kitModel ? view.kitModel.kitStateToString(model.KitCurrentState) : "",
                    view.shortNumber(model.REE || 0),
                    stats[0], stats[1], stats[2]
                ]

                contentItem: Row {
                    Repeater {
                        model: row.cells
                        Label {
                            objectName: "solkaDashboardCell" + index
                            width: view.cellWidth(index)
                            height: row.height
                            leftPadding: 12
                            verticalAlignment: Text.AlignVCenter
                            text: modelData
                            elide: Text.ElideRight
                        }
                    }
                }
                onClicked: view.kitChosen(model.KitID)
            }
        }
    }
}
