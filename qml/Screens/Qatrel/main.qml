import QtQuick 2.15
import "../../Components"

// Device test screens: the sensors' event logs and the built-in tests.
VarnelWindow {
    editionCode: "Qatrel"

    QatrelScreens {}
}
