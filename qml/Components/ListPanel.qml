import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// A titled card holding one list: the model may be null or empty, in which case the empty text shows.
Pane {
    id: panel

    property string title: ""
    property alias model: list.model
    property alias delegate: list.delegate
    property string emptyText: qsTr("Nothing to show")
    // A second, smaller line under the empty text: what fills the list.
    property string emptyHint: ""
    // Optional action in the title row (scan, refresh ...); hidden while actionText is empty.
    property string actionText: ""
    property bool actionEnabled: true
    readonly property int count: list.count
    // Further buttons in the title row, before the action (stop all, new recording ...).
    default property alias actions: actionRow.data
    // The list itself, for the rows' objectNames in tests.
    readonly property alias listView: list

    signal actionTriggered()

    Layout.fillWidth: true
    Layout.fillHeight: true
    Layout.minimumHeight: 240
    Layout.preferredHeight: 320
    Layout.minimumWidth: 320
    Material.elevation: 2
    padding: 0

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Layout.preferredHeight: 48

            Label {
                text: panel.title
                font.pixelSize: 16
                font.bold: true
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            Label {
                text: list.count
                visible: list.count > 0
                color: Material.hintTextColor
            }
            Row {
                id: actionRow
                spacing: 4
            }
            Button {
                objectName: panel.objectName !== "" ? panel.objectName + "_action" : ""
                text: panel.actionText
                visible: panel.actionText !== ""
                enabled: panel.actionEnabled
                flat: true
                onClicked: panel.actionTriggered()
            }
        }

        MenuSeparator { Layout.fillWidth: true; padding: 0 }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical: ScrollBar {}

            Column {
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 6
                visible: list.count === 0
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: panel.emptyText
                    color: Material.hintTextColor
                    font.italic: true
                    font.pixelSize: 15
                }
                Label {
                    objectName: panel.objectName !== "" ? panel.objectName + "_emptyHint" : ""
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    visible: panel.emptyHint !== ""
                    text: panel.emptyHint
                    wrapMode: Text.WordWrap
                    color: Material.hintTextColor
                    font.pixelSize: 12
                }
            }
        }
    }
}
