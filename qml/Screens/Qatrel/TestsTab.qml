import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import TestCaseEnum 1.0
import "../../Components"

// The built-in tests: the feature tool, the functions on every sensor, the combined test sequence,
// one button per test case, and the sensors below.
ScrollView {
    id: tab

    property QtObject tests: null
    property QtObject setup: null
    property QtObject names: null
    property QtObject sensors: null

    // The cases the sequence runs, in order.
    readonly property var sequence: [TestType.TcManyProcessings, TestType.TcManySmallMessages,
                                     TestType.TcUploadFlashPages, TestType.TcSetupRecordUpload,
                                     TestType.TcInvalidAddressRange]
    readonly property var individual: [
        { text: qsTr("SOLKA BigData"), id: TestType.TcBigDataSOLKA },
        { text: qsTr("SOLKA "), id: TestType.TcSOLKA },
        { text: qsTr("Many Processings "), id: TestType.TcManyProcessings },
        { text: qsTr("Test Many Small"), id: TestType.TcManySmallMessages },
        { text: qsTr("Many flash pages"), id: TestType.TcUploadFlashPages },
        { text: qsTr("Record and Upload"), id: TestType.TcSetupRecordUpload },
        { text: qsTr("Invalid address range"), id: TestType.TcInvalidAddressRange },
        { text: qsTr("Data loading"), id: TestType.TcLoadingTimes }
    ]

    function runSequence() {
        if (!tests)
            return
        for (var i = 0; i < sequence.length; ++i)
            tests.scheduleNewTestCase(sequence[i])
        tests.startTesting()
    }

    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        width: tab.availableWidth
        spacing: 12

        CheckBox {
            id: showTool
            objectName: "tests_showFeatureTool"
            text: qsTr("Show Feature Tool")
        }
        FeatureTool {
            objectName: "featureTool"
            visible: showTool.checked
            setup: tab.setup
            names: tab.names
            sensors: tab.sensors
            Layout.fillWidth: true
        }

        Section {
            title: qsTr("Functions")
            RowLayout {
                Label { text: qsTr("Set Feature") }
                ComboBox {
                    id: feature
                    objectName: "tests_feature"
                    model: {
                        var result = []
                        for (var i = 0; i < 32; ++i)
                            result.push(tab.names ? tab.names.featureIndexToString(i) : String(i))
                        return result
                    }
                    Layout.preferredWidth: 260
                }
                ComboBox {
                    id: featureValue
                    objectName: "tests_featureValue"
                    model: ["false", "true"]
                    Layout.preferredWidth: 110
                }
                Button {
                    objectName: "tests_setFeature"
                    text: qsTr("Set")
                    enabled: tab.setup !== null
                    onClicked: tab.setup.setFeature(feature.currentIndex, featureValue.currentIndex === 1)
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Button {
                    objectName: "tests_storeSettings"
                    text: qsTr("Store Settings")
                    enabled: tab.setup !== null
                    onClicked: tab.setup.storeSettings()
                }
                Button {
                    objectName: "tests_deleteMeasurements"
                    text: qsTr("Delete Measurement Data")
                    enabled: tab.setup !== null
                    onClicked: tab.setup.deleteAllMeasurements()
                }
                Button {
                    objectName: "tests_reboot"
                    text: qsTr("Reboot all devices")
                    enabled: tab.setup !== null
                    onClicked: tab.setup.rebootAllDevicesToFirmware()
                }
                Button {
                    objectName: "tests_powerOff"
                    text: qsTr("Poweroff all devices")
                    enabled: tab.setup !== null
                    onClicked: tab.setup.powerOffAllDevices()
                }
            }
        }

        Section {
            title: qsTr("Combined Tests")
            Button {
                objectName: "tests_runSequence"
                text: qsTr("Run Test Sequence")
                enabled: tab.tests !== null
                onClicked: tab.runSequence()
            }
        }

        Section {
            title: qsTr("Individual Test")
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: tab.individual
                    delegate: TestButton {
                        objectName: "tests_case_" + modelData.id
                        text: modelData.text
                        caseId: modelData.id
                        tests: tab.tests
                    }
                }
            }
        }

        SensorPanel {
            objectName: "tests_sensorPanel"
            Layout.fillWidth: true
            Layout.preferredHeight: 320
        }
    }
}
