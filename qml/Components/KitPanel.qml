import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import QtQuick.Layouts 1.15

// The edition's kit library: groups of sensors (and belts) used together. Each row can be selected,
// opened and deleted; the whole library is exported to a folder and imported from an archive.
ListPanel {
    id: panel

    // Whether kits are made here (otherwise recordings make them).
    property bool canCreate: false
    property var titleFor: function (row) { return row.KitName ? row.KitName : (row.KitID ? row.KitID : qsTr("Kit")) }
    property var detailFor: function (row) { return row.KitName && row.KitID ? row.KitID : "" }

    // The edition's kit dialogue (a Dialog component with edit(kitId); "" makes a new kit), made on
    // first use; none: rows do not open.
    property Component editor: null

    // Opens the editor on the kit (hexadecimal id), or on a new kit for "".
    function edit(kitId) {
        var window = ApplicationWindow.window
        var dialog = editor && window ? window.dialog(editor) : null
        if (dialog)
            dialog.edit(kitId)
        return dialog
    }

    // Successes and cancels pass in the status bar; failures stay on screen until closed.
    function report(text, kind) {
        if (kind === "error" && ApplicationWindow.window)
            ApplicationWindow.window.showError(text)
        else if (kind === "warning")
            notificationHub.warning(text)
        else
            notificationHub.info(text)
    }

    function localPath(url) {
        var text = url.toString()
        return text.indexOf("file://") === 0 ? decodeURIComponent(text.substring(7)) : text
    }

    // The folder chosen for the export, or "" when the dialogue was cancelled.
    function exportTo(folder) {
        if (!folder || folder.toString() === "") {
            report(qsTr("Export cancelled: no folder chosen, nothing written."), "warning")
            return false
        }
        var done = kitModel.exportKitsTo(folder.toString())
        if (done)
            report(qsTr("Kits exported to %1.").arg(localPath(folder)), "info")
        else
            report(qsTr("The kits could not be exported to %1.").arg(localPath(folder)), "error")
        return done
    }

    // The archive chosen for the import, or "" when the dialogue was cancelled.
    function importFrom(file) {
        if (!file || file.toString() === "") {
            report(qsTr("Import cancelled: no archive chosen, the kits are unchanged."), "warning")
            return false
        }
        var done = kitModel.importKitsFrom(file.toString())
        if (done)
            report(qsTr("Kits imported from %1.").arg(localPath(file)), "info")
        else
            report(qsTr("The kits could not be imported from %1: not a readable kit archive.").arg(localPath(file)), "error")
        return done
    }

    objectName: "kitPanel"
    title: qsTr("Kits")
    emptyText: qsTr("No kits")
    emptyHint: canCreate ? qsTr("A kit groups the sensors that are worn together. Press New kit to make one.")
                         : qsTr("Each recording makes a kit of the sensors that took part.")
    model: kitModel
    actionText: canCreate ? qsTr("New kit") : ""
    actionEnabled: kitModel !== null
    onActionTriggered: edit("")

    Button {
        objectName: "kitPanel_export"
        text: qsTr("Export")
        flat: true
        enabled: kitModel !== null
        onClicked: ApplicationWindow.window.openDialog(exportDialog)
    }
    Button {
        objectName: "kitPanel_import"
        text: qsTr("Import")
        flat: true
        enabled: kitModel !== null
        onClicked: ApplicationWindow.window.openDialog(importDialog)
    }

    Component {
        id: exportDialog
        Dialogs.FileDialog {
            title: qsTr("Folder to export the kits to")
            selectFolder: true
            onAccepted: panel.exportTo(folder)
            onRejected: panel.exportTo("")
        }
    }
    Component {
        id: importDialog
        Dialogs.FileDialog {
            title: qsTr("Kit archive to import")
            nameFilters: [qsTr("Kit archives (*.zip)")]
            onAccepted: panel.importFrom(fileUrl)
            onRejected: panel.importFrom("")
        }
    }
    Component {
        id: deleteConfirm
        ConfirmDialog {
            objectName: "kitPanel_confirmDelete"
            property string kitId: ""
            property string kitName: ""
            title: qsTr("Delete kit")
            text: qsTr("Delete the kit \"%1\"? Its sensors stay, only the grouping goes.").arg(kitName)
            confirmText: qsTr("Delete")
            onAccepted: {
                kitModel.deleteKitByIdQML(kitId)
                panel.report(qsTr("Kit \"%1\" deleted.").arg(kitName), "info")
            }
        }
    }

    delegate: ItemDelegate {
        id: row
        width: ListView.view ? ListView.view.width : implicitWidth
        padding: 4
        leftPadding: 4
        objectName: "kitRow_" + (model.KitID ? model.KitID : "")
        onClicked: panel.edit(model.KitID)

        contentItem: RowLayout {
            spacing: 8
            CheckBox {
                objectName: "kitSelected"
                checked: model.KitSelected === true
                onToggled: kitModel.setKitSelected(kitModel.getKitByIdString(model.KitID), checked)
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: panel.titleFor(model)
                    font.bold: true
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                // Whole, on as many lines as it needs: the sensors it names are the point of the line.
                Label {
                    objectName: "kitRow_detail"
                    text: panel.detailFor(model)
                    visible: text !== ""
                    color: Material.hintTextColor
                    font.pixelSize: 12
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    Layout.fillWidth: true
                }
            }
            ToolButton {
                objectName: "deleteKit"
                text: "\u2715"
                onClicked: {
                    ApplicationWindow.window.openDialog(deleteConfirm, { kitId: model.KitID,
                                                                         kitName: panel.titleFor(model) })
                }
            }
        }
    }
}
