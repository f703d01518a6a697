import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import ProcessorEnum 1.0

// Chooses a processing for every sensor of a measurement; the entry's processors are queued in
// their order.
Dialog {
    id: dialog

    objectName: "processorChooserDialog"
    property QtObject measurement: null
    property QtObject processing: processorController
    // Told of each accepted request (the page marks its measurement as processed).
    signal requested()

    readonly property var entries: [
        { text: qsTr("Orientation (Madgwick)"), ids: [Processors.KQuaternionProcessorMadgwick] },
        { text: qsTr("Orientation (Mahony)"), ids: [Processors.KQuaternionProcessorMahony] },
        { text: qsTr("Magnetometer compensation"), ids: [Processors.KMagnetoCompensationProcessor] },
        { text: qsTr("Magnetic field magnitude"), ids: [Processors.KMagnetoMagnitudeProcessor] },
        { text: qsTr("Acceleration, earth referenced"), ids: [Processors.KAccelerometerEarthReferenced] },
        { text: qsTr("Magnetic field, earth referenced"), ids: [Processors.KMagnetometerEarthReferenced] },
        { text: qsTr("Earth reference with compensation"), ids: [Processors.KEarthReferencedAndCompensated] },
        { text: qsTr("Gyroscope offset compensation"), ids: [Processors.KGyroCompensatedProcessor] },
        { text: qsTr("Count tags"), ids: [Processors.KCountTags] },
        { text: qsTr("Angles between two sensors"),
          ids: [Processors.KQuaternionProcessorMadgwick, Processors.KGonioMetry] },
        { text: qsTr("Ground contact times"), ids: [Processors.KAccelerometerEarthReferenced, Processors.KStrideLength] }
    ]

    // Why an entry cannot run on the measurement (what its sensors did not record); empty when it can.
    function unavailableReason(ids) {
        if (!processing || !measurement || typeof processing.unavailableReason !== "function")
            return ""
        for (var i = 0; i < ids.length; ++i) {
            var reason = processing.unavailableReason(measurement, ids[i])
            if (reason !== "")
                return reason
        }
        return ""
    }

    function run(index) {
        if (!processing || !measurement || index < 0 || index >= entries.length)
            return
        if (unavailableReason(entries[index].ids) !== "")
            return
        requested()
        var ids = entries[index].ids
        var id = measurement.MeasurementIdString
        var queue = processing
        close()
        var start = function() {
            for (var i = 0; i < ids.length; ++i)
                queue.addProcessingToQueueQml(id, "0", String(ids[i]), false)
        }
        // Starting may hold the window a while: a busy mark shows it.
        var window = ApplicationWindow.window
        if (window && typeof window.whileBusy === "function")
            window.whileBusy(start)
        else
            start()
    }

    title: qsTr("Process measurement")
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, parent ? parent.width - 48 : 420)
    height: Math.min(560, parent ? parent.height - 48 : 560)

    // The measurement's object was let go while the dialogue is open (its list is read again after a
    // sync brought a new copy); the page hands in the one listed next.
    Label {
        id: waiting
        objectName: "processorChooser_waiting"
        visible: dialog.measurement === null
        width: parent.width
        text: qsTr("The measurement is being read again; the processings are offered once it is listed.")
        wrapMode: Text.Wrap
    }
    ListView {
        anchors.fill: parent
        anchors.topMargin: waiting.visible ? waiting.height + 8 : 0
        clip: true
        model: dialog.entries
        delegate: ItemDelegate {
            id: choice
            objectName: "processorChooser_" + index
            // Greyed out, with the reason under its name, when the measurement lacks what it needs.
            readonly property string reason: dialog.visible ? dialog.unavailableReason(modelData.ids) : ""
            width: ListView.view.width
            text: reason === "" ? modelData.text : modelData.text + "\n" + reason
            enabled: dialog.processing !== null && dialog.measurement !== null && reason === ""
            onClicked: dialog.run(index)
            // A long reason wraps instead of being cut off.
            contentItem: Label {
                text: choice.text
                font: choice.font
                wrapMode: Text.Wrap
                color: choice.enabled ? choice.Material.foreground : choice.Material.hintTextColor
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            text: qsTr("Cancel")
            flat: true
            onClicked: dialog.close()
        }
    }
}
