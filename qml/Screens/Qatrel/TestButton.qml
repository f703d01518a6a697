import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import ResultCodeEnum 1.0

// Starts one test case; its text blinks gold and black while the case runs, and the button turns
// yellowgreen when it passed and red when it did not.
Button {
    id: button

    property QtObject tests: null
    // The case it starts (TestCaseEnum).
    property int caseId: 0
    // The case's last result; 0 while it has none.
    property int result: 0
    property bool blinkOn: false
    readonly property bool running: result === ResultCode.RESULT_RUNNING
    readonly property color textColor: running ? (blinkOn ? "gold" : "black") : "black"
    // The colour of the finished case; transparent before it ran.
    readonly property color doneColor: result === 0 || running ? "transparent"
                                     : result === ResultCode.RESULT_PASS ? "yellowgreen" : "red"

    enabled: tests !== null
    Material.background: doneColor
    contentItem: Label {
        text: button.text
        color: button.textColor
        font: button.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    onClicked: {
        tests.scheduleNewTestCase(caseId)
        tests.startTesting()
    }

    Timer {
        interval: 500
        repeat: true
        running: button.running
        onRunningChanged: button.blinkOn = false
        onTriggered: button.blinkOn = !button.blinkOn
    }
    Connections {
        target: button.tests
        function onTestCaseSignal(testCase, result) {
            if (testCase === button.caseId)
                button.result = result
        }
    }
}
