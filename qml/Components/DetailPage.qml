import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A details page pushed on the window's page stack: a title bar with Back, and a scrolling column
// for the page's content (its children).
Page {
    id: page

    property string pageTitle: ""
    property string pageSubtitle: ""
    default property alias content: column.data
    // Right-hand side of the title bar (buttons of the page).
    property alias titleActions: titleActionRow.data

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 8
            spacing: 8
            ToolButton {
                objectName: "backButton"
                text: "\u2190 " + qsTr("Back")
                onClicked: if (page.StackView.view) page.StackView.view.pop()
            }
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                Label {
                    objectName: "pageTitle"
                    text: page.pageTitle
                    color: "white"
                    font.pixelSize: 18
                    font.bold: true
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    text: page.pageSubtitle
                    visible: text !== ""
                    color: "white"
                    opacity: 0.8
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            Row {
                id: titleActionRow
                spacing: 4
            }
        }
    }

    ScrollView {
        id: scroller
        objectName: "pageScroller"
        anchors.fill: parent
        contentWidth: availableWidth
        // The column and its margins, so that the last section shows whole once scrolled down.
        contentHeight: column.implicitHeight + 32
        clip: true

        ColumnLayout {
            id: column
            objectName: "pageColumn"
            x: 16
            y: 16
            width: scroller.availableWidth - 32
            spacing: 12
        }
    }
}
