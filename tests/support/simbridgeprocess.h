#pragma once
// The simulated sensor as a process of its own, connecting to the program as a WiFi bridge on
// loopback ports picked by the test; stopped by its process id. Header-only.
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QTcpServer>

#include <csignal>

// A loopback port that was free a moment ago.
inline quint16 pickFreeTcpPort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

// The program's settings for a bridge on these ports: the WiFi receiver on, nothing that listens on
// or broadcasts to fixed ports; a run of built-in cases waits for `sensors` sensors to be online.
inline void writeBridgeSettings(const QString& iniPath, quint16 dataPort, quint16 heartbeatPort, int sensors = 0)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.setValue("Network/WifiReceiverActive", true);
    settings.setValue("Interfaces/AutoConnectWifi", true);
    settings.setValue("Network/WifiBridgeTcpPortData", int(dataPort));
    settings.setValue("Network/WifiBridgeTcpPortHeartBeat", int(heartbeatPort));
    settings.setValue("Proximity/BeaconReceiverEnabled", false);
    settings.setValue("Network/HostAnnouncerActive", false);
    if (sensors > 0)
        settings.setValue("Testing/SensorsOnlineBeforeStart", sensors);
}

class SimBridgeProcess
{
public:
    SimBridgeProcess() = default;
    SimBridgeProcess(const SimBridgeProcess&) = delete;
    SimBridgeProcess& operator=(const SimBridgeProcess&) = delete;
    ~SimBridgeProcess() { stop(); }

    // Starts the simulator; it keeps trying to reach the program for `waitSeconds`.
    bool start(quint16 dataPort, quint16 heartbeatPort, const QStringList& extra = {}, int waitSeconds = 30)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(VARNEL_BINARY_DIR "/tools/varnel-sensorsim",
                        QStringList { "--bridge", "127.0.0.1", "--bridge-data-port", QString::number(dataPort),
                                      "--bridge-heartbeat-port", QString::number(heartbeatPort), "--bridge-wait",
                                      QString::number(waitSeconds) }
                            + extra);
        return m_process.waitForStarted(30000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};
