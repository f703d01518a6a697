import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// What a statistics view shows while its measurement has no statistics for the kit.
Label {
    objectName: "noStatisticsText"
    text: qsTr("No statistics yet: the measurement has not been processed")
    color: Material.hintTextColor
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignHCenter
}
