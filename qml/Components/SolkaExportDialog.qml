import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "settings.js" as Settings

// Exports the processed kits of a soldiers' measurement: which files to write is stored, then the
// export of every sensor and track starts. The raw 64 Hz data is offered in expert mode only.
Dialog {
    id: dialog

    objectName: "solkaExportDialog"
    property QtObject measurement: null
    property QtObject controller: measurementController
    property QtObject settings: helper
    // Read each time the dialogue opens.
    property bool expert: false

    // Key and label of each choice, in the order shown.
    readonly property var choices: [
        { key: "SOLKA/export2sRawData", text: qsTr("Processed Data (2s)"), expertOnly: false },
        { key: "SOLKA/export64HzRawData", text: qsTr("Raw Data (64Hz)"), expertOnly: true },
        { key: "SOLKA/export60sData", text: qsTr("Processed Data (60s)"), expertOnly: false },
        { key: "SOLKA/exportDailyReport", text: qsTr("Daily Reports"), expertOnly: false },
        { key: "SOLKA/exportCombinedDailyReport", text: qsTr("Daily Report Combined"), expertOnly: false }
    ]

    function load() {
        expert = Settings.flag(settings, "ExpertMode", false)
        for (var i = 0; i < boxes.count; ++i)
            boxes.itemAt(i).checked = Settings.flag(settings, choices[i].key, false)
    }

    function start() {
        for (var i = 0; i < boxes.count; ++i) {
            var box = boxes.itemAt(i)
            // A choice not shown keeps what is stored.
            if (settings && box.visible)
                settings.setSetting(choices[i].key, box.checked)
        }
        if (controller && measurement)
            controller.exportMeasurement(measurement)
        close()
    }

    title: qsTr("Export soldiers' data")
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(440, parent ? parent.width - 48 : 440)
    onAboutToShow: load()

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 4
        Label {
            text: qsTr("Only processed kits are exported.")
            color: Material.hintTextColor
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Repeater {
            id: boxes
            model: dialog.choices
            delegate: CheckBox {
                objectName: "solkaExportDialog_" + modelData.key.split("/")[1]
                text: modelData.text
                visible: !modelData.expertOnly || dialog.expert
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "solkaExportDialog_cancel"
            text: qsTr("Cancel")
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "solkaExportDialog_export"
            text: qsTr("Export")
            enabled: dialog.measurement !== null && dialog.controller !== null
            onClicked: dialog.start()
        }
    }
}
