import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "settings.js" as Settings

// Exports a measurement as CSV files: one file for all sensors, one file a sensor, or both, with
// the field separator and fixed-width columns chosen. The choices are stored before the export
// starts; without a file kind ticked nothing is exported and the dialogue says so.
Dialog {
    id: dialog

    objectName: "exportDialog"
    property QtObject measurement: null
    // The objects used, the published ones unless a test hands in its own.
    property QtObject controller: measurementController
    property QtObject settings: helper
    // Why the export was refused; empty otherwise.
    property string refusal: ""

    function load() {
        single.checked = Settings.flag(settings, "Exporter/exportSingleCSVFile", true)
        separate.checked = Settings.flag(settings, "Exporter/exportSeparateCSVFiles", false)
        fixedWidth.checked = Settings.flag(settings, "Exporter/exportFixedWidth", false)
        separator.currentIndex = settings && String(settings.getSetting("Exporter/exportSeparationChar")) === "," ? 0 : 1
        refusal = ""
    }

    // Stores the choices and starts the export; false (with the reason shown) when refused.
    function start() {
        if (!single.checked && !separate.checked) {
            refusal = qsTr("Please select at least one file to export!")
            return false
        }
        refusal = ""
        if (settings) {
            settings.setSetting("Exporter/exportSeparateCSVFiles", separate.checked)
            settings.setSetting("Exporter/exportSingleCSVFile", single.checked)
            settings.setSetting("Exporter/exportFixedWidth", fixedWidth.checked)
            settings.setSetting("Exporter/exportSeparationChar", separator.currentValue)
        }
        if (controller && measurement) {
            var window = ApplicationWindow.window
            if (window && typeof window.exportStarted === "function")
                window.exportStarted()
            controller.exportMeasurement(measurement)
        }
        close()
        return true
    }

    title: qsTr("Export measurement")
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(440, parent ? parent.width - 48 : 440)
    onAboutToShow: load()

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 4
        Label {
            text: dialog.measurement ? (dialog.measurement.LabelText !== "" ? dialog.measurement.LabelText
                                                                             : dialog.measurement.MeasurementIdString)
                                     : qsTr("No measurement chosen")
            font.bold: true
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        CheckBox { id: single; objectName: "exportDialog_single"; text: qsTr("One CSV file for all sensors") }
        CheckBox { id: separate; objectName: "exportDialog_separate"; text: qsTr("One CSV file per sensor") }
        CheckBox { id: fixedWidth; objectName: "exportDialog_fixedWidth"; text: qsTr("Fixed-width columns") }
        RowLayout {
            Label { text: qsTr("Separator") }
            ComboBox {
                id: separator
                objectName: "exportDialog_separator"
                textRole: "text"
                valueRole: "value"
                model: [{ text: qsTr("Comma"), value: "," }, { text: qsTr("Tab"), value: "\t" }]
                Layout.preferredWidth: 160
            }
        }
        Label {
            objectName: "exportDialog_refusal"
            visible: text !== ""
            text: dialog.refusal
            color: "#B71C1C"
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Label {
            text: qsTr("Files are written to")
            color: Material.hintTextColor
            font.pixelSize: 12
            Layout.fillWidth: true
        }
        // The folder on a line of its own: broken inside a name only when it is wider than the dialogue.
        Label {
            objectName: "exportDialog_folder"
            text: dialog.settings ? dialog.settings.getBasePath() + "Exports/" : qsTr("the Exports folder")
            color: Material.hintTextColor
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            font.pixelSize: 12
            Layout.fillWidth: true
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "exportDialog_cancel"
            text: qsTr("Cancel")
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "exportDialog_export"
            text: qsTr("Export")
            enabled: dialog.measurement !== null && dialog.controller !== null
            onClicked: dialog.start()
        }
    }
}
