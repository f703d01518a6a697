import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import TestCaseEnum 1.0
import ResultCodeEnum 1.0
import "../../Components"

// The built-in tests: the feature tool, the functions on every sensor, the combined test sequence
// with the case it is at and how it ended, one button per test case, and the sensors below.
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

    // The sequence's place: how many of its cases ended (-1 before it ran), and how they ended.
    property int sequenceEnded: -1
    property int sequencePassed: 0
    property int sequenceFailed: 0
    property var sequenceNotRun: []
    readonly property bool sequenceRunning: sequenceEnded >= 0 && sequenceEnded < sequence.length
    readonly property string sequenceText: {
        if (sequenceEnded < 0)
            return ""
        if (sequenceRunning)
            return qsTr("Test sequence: case %1 of %2, %3 (%4 left after it)")
                .arg(sequenceEnded + 1).arg(sequence.length).arg(caseName(sequence[sequenceEnded]))
                .arg(sequence.length - sequenceEnded - 1)
        var text = qsTr("Test sequence ended: %1 passed, %2 failed, %3 not run")
                       .arg(sequencePassed).arg(sequenceFailed).arg(sequenceNotRun.length)
        for (var i = 0; i < sequenceNotRun.length; ++i)
            text += "\n" + qsTr("Not run: %1").arg(sequenceNotRun[i])
        return text
    }
    property string lastNotRunReason: ""
    // Another controller knows nothing of the sequence.
    onTestsChanged: sequenceEnded = -1

    function caseName(id) {
        for (var i = 0; i < individual.length; ++i) {
            if (individual[i].id === id)
                return individual[i].text.trim()
        }
        return String(id)
    }

    function runSequence() {
        if (!tests)
            return
        sequenceEnded = 0
        sequencePassed = 0
        sequenceFailed = 0
        sequenceNotRun = []
        for (var i = 0; i < sequence.length; ++i)
            tests.scheduleNewTestCase(sequence[i])
        tests.startTesting()
    }

    Connections {
        target: tab.tests
        function onTestCaseNotRun(testCase, reason) {
            tab.lastNotRunReason = reason
        }
        function onTestCaseSignal(testCase, result) {
            if (!tab.sequenceRunning || testCase !== tab.sequence[tab.sequenceEnded]
                    || result === ResultCode.RESULT_RUNNING) {
                tab.lastNotRunReason = ""
                return
            }
            if (tab.lastNotRunReason !== "")
                tab.sequenceNotRun = tab.sequenceNotRun.concat([tab.caseName(testCase) + ": " + tab.lastNotRunReason])
            else if (result === ResultCode.RESULT_PASS)
                tab.sequencePassed += 1
            else
                tab.sequenceFailed += 1
            tab.lastNotRunReason = ""
            tab.sequenceEnded += 1
        }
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
            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "tests_runSequence"
                    text: qsTr("Run Test Sequence")
                    enabled: tab.tests !== null && !tab.sequenceRunning
                    onClicked: tab.runSequence()
                }
                BusyIndicator {
                    objectName: "tests_sequenceBusy"
                    running: tab.sequenceRunning
                    visible: running
                    Layout.preferredHeight: 36
                    Layout.preferredWidth: 36
                }
                Label {
                    objectName: "tests_sequenceStatus"
                    text: tab.sequenceText
                    visible: text !== ""
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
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
