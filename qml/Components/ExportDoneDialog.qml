import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// Confirms a finished export: how many files of which measurement were written, and the folder
// that holds them, which "Open folder" shows in the desktop's file manager.
Dialog {
    id: dialog

    objectName: "exportDoneDialog"
    property string measurementName: ""
    property int fileCount: 0
    property string folder: ""
    // What the files hold less than asked for, when anything.
    property string note: ""

    function openFolder() {
        if (!Qt.openUrlExternally(folderUrl()))
            ApplicationWindow.window.showError(qsTr("No file manager could open the folder %1. Open it in a file "
                                                    + "manager or a terminal yourself.").arg(folder))
        close()
    }

    // The folder as a local file URL, whatever its characters.
    function folderUrl() {
        var path = folder.replace(/\\/g, "/")
        var parts = path.split("/").map(function(part) { return encodeURIComponent(part) })
        return "file://" + (path.charAt(0) === "/" ? "" : "/") + parts.join("/")
    }

    title: qsTr("Export finished")
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(480, parent ? parent.width - 48 : 480)

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 6
        Label {
            objectName: "exportDoneDialog_summary"
            text: qsTr("%1 file(s) of %2 written to:").arg(dialog.fileCount).arg(dialog.measurementName)
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "exportDoneDialog_folder"
            text: dialog.folder
            font.bold: true
            wrapMode: Text.WrapAnywhere
            Layout.fillWidth: true
        }
        Label {
            objectName: "exportDoneDialog_note"
            visible: dialog.note !== ""
            text: dialog.note
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "exportDoneDialog_close"
            text: qsTr("Close")
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "exportDoneDialog_open"
            text: qsTr("Open folder")
            onClicked: dialog.openFolder()
        }
    }
}
