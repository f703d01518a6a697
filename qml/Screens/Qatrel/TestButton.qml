import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import ResultCodeEnum 1.0

// Starts one test case; its text blinks gold and black while the case runs, and the button turns
// yellowgreen when it passed, red when it failed, and grey with the reason when it could not run.
Button {
    id: button

    property QtObject tests: null
    // The case it starts (TestCaseEnum).
    property int caseId: 0
    // The case's last result; 0 while it has none.
    property int result: 0
    // Why the case last ended without running ("" when it ran).
    property string notRunReason: ""
    property bool blinkOn: false
    readonly property bool running: result === ResultCode.RESULT_RUNNING
    readonly property bool notRun: notRunReason !== "" && !running
    readonly property color textColor: running ? (blinkOn ? "gold" : "black") : "black"
    // The colour of the finished case; transparent before it ran.
    readonly property color doneColor: result === 0 || running ? "transparent"
                                     : notRun ? "lightgrey"
                                     : result === ResultCode.RESULT_PASS ? "yellowgreen" : "red"

    enabled: tests !== null
    ToolTip.visible: hovered && notRun
    ToolTip.text: qsTr("Not run: %1").arg(notRunReason)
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
        function onTestCaseNotRun(testCase, reason) {
            if (testCase === button.caseId)
                button.notRunReason = reason
        }
        function onTestCaseSignal(testCase, result) {
            if (testCase !== button.caseId)
                return
            if (result === ResultCode.RESULT_RUNNING)
                button.notRunReason = ""
            button.result = result
        }
    }
}
