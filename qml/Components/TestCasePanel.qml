import QtQuick 2.15
import QtQuick.Controls 2.15

// The built-in test cases; each can be queued and started on its own.
ListPanel {
    id: panel
    title: qsTr("Test cases")
    emptyText: qsTr("No test cases")
    // Numbers of the test cases the test controller knows.
    model: [1, 2, 3, 4, 5, 6, 7, 9, 10, 11]

    delegate: TwoLineDelegate {
        title: qsTr("Test case %1").arg(modelData)
        detail: testController ? "" : qsTr("Test controller not available")
        trailing: ""
        enabled: testController !== null
        onClicked: {
            testController.scheduleNewTestCase(modelData)
            testController.startTesting()
        }
    }
}
