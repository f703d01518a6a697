#pragma once
// Asks whether a host answers: pings it once per interval with the system's ping and reports each
// answer.
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTimer;

class ReachabilityProbe : public QObject
{
    Q_OBJECT
public:
    explicit ReachabilityProbe(int intervalMs, QObject* parent = nullptr);
    ~ReachabilityProbe() override;

    // Pings go to this host from the next one on; none while it is empty.
    void setHost(const QString& host) { m_host = host; }
    QString host() const { return m_host; }
    // Pings once per interval from now on, or no more.
    void setActive(bool active);
    // One ping now, unless one is on its way.
    void ping();

    // The arguments of one ping of host on this platform.
    static QStringList pingArguments(const QString& host);

Q_SIGNALS:
    void answered(bool reachable);

private:
    void pingFinished();

    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTimer> m_timer;
    int m_intervalMs = 0;
    QString m_host;
};
