import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// The personal values of one soldier, each with where it comes from; the user's own values are
// entered here (an empty text clears one), and so is the gender.
Item {
    id: view

    property var kitModel: null
    property string kitId: ""

    // The reader of the kit model and the attribute of the user's value.
    readonly property var fields: [
        { key: "age", title: qsTr("Age"), unit: qsTr("years"), reader: "getAge", attribute: 9 },
        { key: "height", title: qsTr("Height"), unit: qsTr("cm"), reader: "getHeight", attribute: 12 },
        { key: "weight", title: qsTr("Weight"), unit: qsTr("kg"), reader: "getWeight", attribute: 11 },
        { key: "restingHeartRate", title: qsTr("Resting heart rate"), unit: qsTr("bpm"), reader: "getRestingHR",
          attribute: 8 },
        { key: "maxHeartRate", title: qsTr("Maximum heart rate"), unit: qsTr("bpm"), reader: "getMaxHR",
          attribute: 15 }
    ]
    readonly property int genderAttribute: 10
    readonly property var genders: ["male", "female"]
    readonly property var sourceTexts: [qsTr("user"), qsTr("processing"), qsTr("default")]

    // Filled by refresh(): {"<key>": {"source", "value"}} and the user's own texts.
    property var values: ({})
    property var userTexts: ({})
    property string gender: ""

    function refresh() {
        if (!kitModel || kitId === "") {
            values = {}
            userTexts = {}
            gender = ""
            return
        }
        var read = {}
        var texts = {}
        for (var i = 0; i < fields.length; ++i) {
            read[fields[i].key] = kitModel[fields[i].reader](kitId)
            texts[fields[i].key] = kitModel.getKitAttributeQML(kitId, fields[i].attribute)
        }
        values = read
        userTexts = texts
        gender = kitModel.getKitAttributeQML(kitId, genderAttribute)
    }

    function store(attribute, text) {
        if (!kitModel || kitId === "")
            return
        kitModel.setKitAttributeQML(kitId, attribute, text)
        refresh()
    }

    onKitIdChanged: if (visible) refresh()
    onVisibleChanged: if (visible) refresh()
    Component.onCompleted: if (visible) refresh()

    Label {
        anchors.centerIn: parent
        visible: view.kitId === ""
        text: qsTr("Choose a soldier on the dashboard")
        color: Material.hintTextColor
    }

    Column {
        visible: view.kitId !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 8

        Repeater {
            model: view.fields

            Row {
                readonly property var field: modelData
                readonly property var value: view.values[modelData.key]
                spacing: 16

                Label {
                    width: 180
                    anchors.verticalCenter: parent.verticalCenter
                    text: field.title
                }
                Label {
                    objectName: "soldierValue_" + field.key
                    width: 100
                    anchors.verticalCenter: parent.verticalCenter
                    text: value ? value.value + " " + field.unit : ""
                    font.bold: true
                }
                Label {
                    objectName: "soldierSource_" + field.key
                    width: 100
                    anchors.verticalCenter: parent.verticalCenter
                    text: value ? view.sourceTexts[value.source] : ""
                    color: Material.hintTextColor
                }
                TextField {
                    objectName: "soldierEdit_" + field.key
                    width: 160
                    placeholderText: qsTr("Own value")
                    text: view.userTexts[field.key] !== undefined ? view.userTexts[field.key] : ""
                    // Empty is allowed: it clears the own value.
                    validator: RegularExpressionValidator { regularExpression: /[0-9]{0,3}/ }
                    selectByMouse: true
                    onEditingFinished: {
                        if (text !== view.userTexts[field.key])
                            view.store(field.attribute, text)
                    }
                }
            }
        }

        Row {
            spacing: 16
            Label {
                width: 180
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Gender")
            }
            ComboBox {
                objectName: "soldierGender"
                width: 160
                model: view.genders
                currentIndex: view.genders.indexOf(view.gender)
                displayText: currentIndex < 0 ? qsTr("not set") : currentText
                onActivated: view.store(view.genderAttribute, view.genders[index])
            }
        }
    }
}
