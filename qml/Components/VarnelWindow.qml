import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// The main window every edition shares: title bar with the storage path, the edition's panels in a
// grid as the home page of a page stack (details pages open on top of it with Back), the progress
// and message bar fed by the notification hub, and the error message for failures that must be
// seen. Dialogues and pages are built on first use.
ApplicationWindow {
    id: window

    // Edition folder name, used in the title when the edition has no title of its own.
    property string editionCode: ""
    // The title of the panel of recordings, as the edition names it.
    property string measurementsTitle: qsTr("Measurements")
    // Panels of the edition, laid out in as many columns as the window is wide enough for.
    default property alias panels: grid.data

    // The edition's title; the program's file name would stand in for an empty one.
    readonly property string programName: helper && helper.nameHostSoftware() !== "" ? helper.nameHostSoftware()
                                                                                     : "Varnel " + editionCode
    readonly property string storagePath: helper ? helper.getBasePath() : ""

    // Dialogues made so far, by their source (URL text or component).
    property var dialogs: []
    // Ids of the measurements processed now: from the request until the processing's end text.
    property var processingIds: []

    function markProcessing(measurementId) {
        if (processingIds.indexOf(measurementId) < 0)
            processingIds = processingIds.concat([measurementId])
    }

    // Pushes a details page (URL relative to this folder, or a component) with its properties.
    function openPage(page, properties) {
        return pageStack.push(typeof page === "string" ? Qt.resolvedUrl(page) : page, properties || {})
    }

    // The same, shown at once without sliding in.
    function openPageAtOnce(page, properties) {
        return pageStack.push(typeof page === "string" ? Qt.resolvedUrl(page) : page, properties || {},
                              StackView.Immediate)
    }

    // Work that holds the window for a while (starting processings, ...) runs once a busy mark is
    // on screen, so that a wait shows that the program works; the mark goes when the work returns.
    property bool working: false
    property var pendingWork: []
    function whileBusy(work) {
        pendingWork = pendingWork.concat([work])
        working = true
        busyStart.restart()
    }
    Timer {
        id: busyStart
        // Long enough for a frame with the mark to be drawn first.
        interval: 50
        onTriggered: {
            var work = window.pendingWork
            window.pendingWork = []
            for (var i = 0; i < work.length; ++i)
                work[i]()
            window.working = false
        }
    }

    // Answers the user waits for (a sensor's stop, a download's first progress, an export's end):
    // the busy mark shows until each wait's test returns true or its limit has passed.
    property var awaited: []
    readonly property bool awaiting: awaited.length > 0
    function busyUntil(done, limitMs) {
        if (done())
            return
        awaited = awaited.concat([{ done: done, until: Date.now() + (limitMs || 60000) }])
    }
    Timer {
        objectName: "awaitedCheck"
        interval: 100
        repeat: true
        running: window.awaiting
        onTriggered: {
            var now = Date.now()
            window.awaited = window.awaited.filter(function (wait) {
                // A wait whose page has gone is over.
                try {
                    return !wait.done() && now < wait.until
                } catch (gone) {
                    return false
                }
            })
        }
    }
    // An export under way: the mark shows until the window hears of its end.
    property int exportsUnderWay: 0
    function exportStarted() {
        ++exportsUnderWay
        busyUntil(function () { return window.exportsUnderWay === 0 }, 600000)
    }
    // False until the window's first frame is on screen. That frame shows the busy mark alone: the
    // first drawing of the bars, panels and welcome hint takes seconds on a busy machine, and it
    // follows under the mark instead of behind a black window.
    property bool started: false
    function start() {
        if (started)
            return
        started = true
        if (isFirstStart)
            welcomeHint.open()
    }
    Connections {
        target: window
        enabled: !window.started
        function onFrameSwapped() { window.start() }
    }
    Timer {
        // Only for a window that draws no frame (minimised, never exposed).
        interval: 10000
        running: !window.started
        onTriggered: window.start()
    }

    // Back to the panels.
    function goHome() {
        pageStack.pop(null)
    }

    // The pages of a measurement no longer listed go, with those opened above them, and the text
    // says why until it is closed; nothing is said when no page shows it any more.
    function leaveMeasurement(measurementId, text) {
        for (var i = 1; i < pageStack.depth; ++i) {
            var item = pageStack.get(i, StackView.DontLoad)
            if (item && item.measurementId === measurementId) {
                pageStack.pop(pageStack.get(i - 1, StackView.DontLoad))
                showError(text)
                return
            }
        }
    }

    // Counts the saves of the cloud settings and credentials: what is read from them is read again.
    property int cloudSettingsRevision: 0
    Connections {
        target: typeof cloudSync !== "undefined" ? cloudSync : null
        ignoreUnknownSignals: true
        function onSettingsApplied() { ++window.cloudSettingsRevision }
    }

    // Why no synchronisation can be started now; empty when one can.
    function syncUnavailableReason() {
        var revision = cloudSettingsRevision
        if (typeof cloudSync === "undefined" || cloudSync === null)
            return qsTr("Cloud synchronisation is not available.")
        var setting = function(key) {
            var value = helper ? helper.getSetting(key) : undefined
            return value === undefined || value === null ? "" : String(value)
        }
        if (setting("CloudSync/Enabled") === "false")
            return qsTr("Cloud synchronisation is switched off in the cloud settings.")
        var host = setting("CloudSync/AddressFTP")
        if (host === "")
            return qsTr("No cloud store address is set (CloudSync/AddressFTP).")
        if (!cloudSync.online)
            return qsTr("The cloud store's host %1 does not answer.").arg(host)
        return ""
    }

    // Shows a failure until it is closed, beside the dialogue open at the time (the one it speaks of)
    // rather than over it.
    function showError(text) {
        var avoid = null
        for (var i = 0; i < dialogs.length; ++i) {
            var d = dialogs[i].object
            if (d && d.opened && d.objectName !== "errorMessage")
                avoid = { x: d.x, y: d.y, width: d.width, height: d.height }
        }
        dialog("ErrorMessage.qml").show(text, avoid)
    }

    // The dialogue of that source (URL relative to this folder, or a component), made on first use
    // and kept; the properties are set at each call. Not opened: the caller opens it.
    function dialog(source, properties) {
        var d = null
        for (var i = 0; i < dialogs.length; ++i) {
            if (dialogs[i].source === source)
                d = dialogs[i].object
        }
        if (!d) {
            var component = typeof source === "string" ? Qt.createComponent(Qt.resolvedUrl(source)) : source
            if (component.status !== Component.Ready) {
                console.error(component.errorString())
                return null
            }
            d = component.createObject(window.contentItem)
            dialogs = dialogs.concat([{ source: source, object: d }])
        }
        for (var name in (properties || {}))
            d[name] = properties[name]
        return d
    }

    function openDialog(source, properties) {
        var d = dialog(source, properties)
        if (d)
            d.open()
        return d
    }

    width: 1200
    height: 760
    minimumWidth: 480
    minimumHeight: 360
    visible: true
    title: programName + " " + Qt.application.version

    Material.theme: Material.Light
    Material.primary: "#00796B"
    Material.accent: "#FFA000"

    header: ToolBar {
        visible: window.started
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 12

            Image {
                source: "qrc:/qml/images/imagelogo_100.png"
                sourceSize.height: 36
                Layout.preferredHeight: 36
                Layout.preferredWidth: 36
                fillMode: Image.PreserveAspectFit
            }
            Label {
                text: window.programName
                font.pixelSize: 20
                font.bold: true
                color: "white"
            }
            Item { Layout.fillWidth: true }
            // The cloud store of the editions that keep one, unless switched off in the settings.
            // Greyed, it says why when the pointer rests on it.
            Item {
                visible: typeof cloudSync !== "undefined" && cloudSync !== null && [0, 1, 3, 6].indexOf(selectedApp) >= 0
                         && !(helper && String(helper.getSetting("CloudSync/Enabled")) === "false")
                implicitWidth: syncButton.implicitWidth
                implicitHeight: syncButton.implicitHeight
                ToolButton {
                    id: syncButton
                    objectName: "toolbar_sync"
                    anchors.fill: parent
                    // Empty while a synchronisation can be started.
                    readonly property string unavailableReason: window.syncUnavailableReason()
                    text: qsTr("Synchronization")
                    Material.foreground: "white"
                    enabled: parent.visible && unavailableReason === ""
                    icon.source: enabled ? "qrc:/qml/images/file/cloud_queue.svg" : "qrc:/qml/images/file/cloud_off.svg"
                    onClicked: window.openDialog("CloudSyncDialog.qml")
                }
                HoverHandler { id: syncHover }
                ToolTip.visible: syncHover.hovered && syncButton.unavailableReason !== ""
                ToolTip.text: syncButton.unavailableReason
            }
            ToolButton {
                objectName: "toolbar_firmware"
                text: qsTr("Software Updater")
                Material.foreground: "white"
                visible: fwUpdater !== null
                onClicked: window.openDialog("FirmwareDialog.qml")
            }
            Label {
                objectName: "toolbar_storage"
                text: window.storagePath !== "" ? qsTr("Storage: %1").arg(window.storagePath)
                                                : qsTr("No storage session selected")
                color: "white"
                elide: Text.ElideMiddle
                horizontalAlignment: Text.AlignRight
                Layout.maximumWidth: window.width * 0.6
            }
        }
    }

    StackView {
        id: pageStack
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: scroller
        visible: window.started
    }

    BusyIndicator {
        objectName: "windowBusy"
        anchors.centerIn: parent
        z: 10
        visible: !window.started || window.working || window.awaiting
        running: visible
    }

    ScrollView {
        id: scroller
        objectName: "homePage"
        contentWidth: availableWidth
        contentHeight: grid.implicitHeight + 24
        clip: true

        GridLayout {
            id: grid
            x: 12
            y: 12
            width: scroller.availableWidth - 24
            // Panels share the window's height and scroll once they would get too small.
            height: Math.max(implicitHeight, scroller.availableHeight - 24)
            columns: Math.max(1, Math.floor(width / 360))
            rowSpacing: 12
            columnSpacing: 12
        }
    }

    // Opening the main screen lists what is stored: known sensors, belts, kits and measurements.
    // Read before the event loop runs, so that no sensor connects before its list is read (reading
    // it anew drops the links).
    Component.onCompleted: {
        var stores = [typeof devManager !== "undefined" ? devManager : null,
                      typeof hrBeltModel !== "undefined" ? hrBeltModel : null,
                      typeof kitModel !== "undefined" ? kitModel : null,
                      typeof measurementController !== "undefined" ? measurementController : null]
        for (var i = 0; i < stores.length; ++i) {
            if (stores[i])
                stores[i].reloadStorables()
        }
    }

    footer: StatusBar {
        objectName: "statusBar"
        visible: window.started
        hub: notificationHub
        downloadsShownElsewhere: pageStack.currentItem !== null && pageStack.currentItem.showsDownloads === true
    }

    Connections {
        target: notificationHub
        function onProgressProcess(InfoString, Progress) {
            if (Progress === 1 || Progress === -1)
                window.processingIds = []
        }
    }
    // The end of an export: what was written and where, with the folder one click away, or why
    // it failed.
    Connections {
        target: typeof measurementController !== "undefined" ? measurementController : null
        ignoreUnknownSignals: true
        function onExportFinished(measurementName, fileCount, folder, failure, note) {
            window.exportsUnderWay = Math.max(0, window.exportsUnderWay - 1)
            if (failure !== "") {
                var text = qsTr("The export of %1 failed: %2.").arg(measurementName).arg(failure)
                if (fileCount > 0)
                    text += " " + qsTr("%1 file(s) were written to %2.").arg(fileCount).arg(folder)
                window.showError(text)
                return
            }
            window.openDialog("ExportDoneDialog.qml", { measurementName: measurementName, fileCount: fileCount,
                                                        folder: folder, note: note ? note : "" })
        }
    }
    Connections {
        target: setupController
        function onSetupFailed() {
            window.showError(qsTr("A sensor refused a setup command or did not answer it. The setup was "
                                  + "stopped; check the sensors and start it again."))
        }
    }
    Connections {
        target: recordController
        function onRecordingActionFailed(devserial) {
            var serial = Number(devserial).toString(16)
            var row = devModel ? devModel.getRowBySerial(serial) : -1
            var label = row >= 0 ? devModel.data(devModel.index(row, 0), 271) : ""
            window.showError(qsTr("The sensor %1 refused a recording command or did not answer it. Check that "
                                  + "it is connected and look at its state before you go on.")
                             .arg(label ? "\"" + label + "\" (" + serial + ")" : serial))
        }
    }

    WelcomeHint {
        id: welcomeHint
        editionName: window.programName
        measurementsName: window.measurementsTitle
    }
}
