#pragma once
// Reads the signal level of the host's own wireless interface every five seconds with the
// system's tools and reports it as a fraction (0.0 when it cannot be read).
#include <QObject>
#include <QProcess>
#include <QString>

class QTimer;

class WiFiRssiReporter : public QObject
{
    Q_OBJECT
public:
    static constexpr int Interval = 5000;
    static constexpr int InterfaceQueryTimeout = 30000;
    static constexpr int SignalQueryTimeout = 2500;

    explicit WiFiRssiReporter(QObject* parent = nullptr);

    QString interfaceName() const { return m_interfaceName; }

    // The first wireless interface named in the output of "ip link show"; empty without one.
    static QString findInterfaceName(const QString& output);
    // The level "a/b" of iwconfig's "Signal level=a/b" as a / b (a alone when b is 0); 0.0
    // without it.
    static double signalLevel(const QString& output);

Q_SIGNALS:
    void newLinkQuality(double LinkQuality);

public Q_SLOTS:
    void init();
    void run();
    void errorOccurred(QProcess::ProcessError error);

private:
    static QString runTool(QProcess* process, const QString& program, const QStringList& arguments,
                           int timeout);

    QProcess* m_process = nullptr;
    QTimer* m_rssiTimer = nullptr;
    QString m_interfaceName;
};
