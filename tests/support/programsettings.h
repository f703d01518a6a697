#pragma once
// Settings of the whole program as a test starts it: the program's settings scope, the build
// edition's overrides and every default written; and the variant that takes a simulated sensor as
// a WiFi bridge on free loopback ports and shows its main screen at once.
// Header-only: only tests that link the application include it.
#include "buildinfo.h"
#include "helper.h"
#include "settingsdefaults.h"
#include "varnelhelper.h"

#include <QCoreApplication>

inline VarnelHelper& prepareProgramSettings()
{
    VarnelHelper& helper = VarnelHelper::instance();
    helper.setSettingsScope("Varnel", "Varnel");
    Helper::instance().setSettingsScope("Varnel", "Varnel");
    SettingsDefaults::applyEditionSettings(helper, QStringLiteral(VARNEL_EDITION_NAME));
    SettingsDefaults::setDefaultSettings(helper, helper.getAppCodeName());
    // An edition that checks for updates at every start (DARNOW) asks a closed loopback port.
    helper.setSetting("Updater/HostSoftwareUrl", QStringLiteral("http://127.0.0.1:9/"));
    return helper;
}

inline void prepareWifiProgramSettings()
{
    VarnelHelper& helper = prepareProgramSettings();
    helper.setSetting("Network/WifiReceiverActive", true);
    helper.setSetting("Interfaces/AutoConnectWifi", true);
    // Free ports picked by the system, read back from the receiver; no beacon listener.
    helper.setSetting("Network/WifiBridgeTcpPortData", 0);
    helper.setSetting("Network/WifiBridgeTcpPortHeartBeat", 0);
    helper.setSetting("Proximity/BeaconReceiverEnabled", false);
    // The main screen itself, as the program shows it from its second start on.
    helper.setSetting("Gui/GuiShowWelcomeScreen", false);
    QCoreApplication::setApplicationName(helper.nameHostSoftware());
}
