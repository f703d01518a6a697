import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// A titled card on a details page; its children are laid out in a column.
Pane {
    id: section

    property string title: ""
    default property alias content: column.data

    Layout.fillWidth: true
    Material.elevation: 1
    padding: 12

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 8
        Label {
            text: section.title
            visible: text !== ""
            font.bold: true
            font.pixelSize: 15
        }
    }
}
