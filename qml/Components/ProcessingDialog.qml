import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// The kits being processed, least advanced first, with the count of kits done and Abort; it
// closes when the processing ends.
Dialog {
    id: dialog

    objectName: "processingDialog"
    property QtObject processing: processorController
    property QtObject hub: notificationHub
    property int processed: 0
    property int total: 0
    // ProcessingState objects (KitName, KitProcess), as the hub sends them.
    property var kits: []

    title: qsTr("Processing")
    modal: false
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(460, parent ? parent.width - 48 : 460)

    Connections {
        target: dialog.hub
        function onProgressProcess(InfoString, Progress) {
            if (Progress === 1 || Progress === -1)
                dialog.close()
        }
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 6
        Label {
            objectName: "processingDialog_count"
            text: qsTr("%1 of %2 kits processed").arg(dialog.processed).arg(dialog.total)
        }
        Repeater {
            objectName: "processingDialog_kits"
            model: dialog.kits
            delegate: ColumnLayout {
                id: kitRow
                objectName: "processingDialog_kit_" + index
                readonly property string kitName: modelData ? modelData.KitName : ""
                readonly property int percent: modelData ? Number(modelData.KitProcess) || 0 : 0
                Layout.fillWidth: true
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: kitRow.kitName; Layout.fillWidth: true; elide: Text.ElideRight }
                    Label { text: kitRow.percent + " %" }
                }
                ProgressBar {
                    from: 0
                    to: 100
                    value: kitRow.percent
                    Layout.fillWidth: true
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "processingDialog_hide"
            text: qsTr("Hide")
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "processingDialog_abort"
            text: qsTr("Abort")
            enabled: dialog.processing !== null
            onClicked: dialog.processing.abortProcessing()
        }
    }
}
