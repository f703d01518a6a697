import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// One "name: value" line of a details page; an empty value shows as a dash.
RowLayout {
    property string name: ""
    property string value: ""

    Layout.fillWidth: true
    spacing: 12
    Label {
        text: parent.name
        color: Material.hintTextColor
        Layout.preferredWidth: 160
    }
    Label {
        objectName: parent.objectName !== "" ? parent.objectName + "_value" : ""
        text: parent.value !== "" ? parent.value : "\u2013"
        wrapMode: Text.WrapAnywhere
        Layout.fillWidth: true
    }
}
