import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// One list row: a title, a detail line below it and a short text on the right.
ItemDelegate {
    id: row

    property string title: ""
    property string detail: ""
    property string trailing: ""
    property color trailingColor: Material.foreground

    width: ListView.view ? ListView.view.width : implicitWidth
    padding: 8
    leftPadding: 16

    contentItem: RowLayout {
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                text: row.title
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                text: row.detail
                visible: row.detail !== ""
                color: Material.hintTextColor
                font.pixelSize: 12
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        Label {
            text: row.trailing
            color: row.trailingColor
            visible: row.trailing !== ""
        }
    }
}
