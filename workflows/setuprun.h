#pragma once
// The progress of a setup run: the share of the commands queued at its start that have left the
// queues, reported to the screens, closed as failed when a command fails. It also keeps the commands
// of a kit setup run with their kits: a kit whose command goes unanswered is configured again, so
// that a later setup takes it once more; and whether setup work given is still to be reported done.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <utility>

class Kit;
class Message;

class SetupRun : public QObject
{
    Q_OBJECT
public:
    // The commands queued when the run started; 0 while no run reports progress.
    int total() const { return m_total; }
    // Whether commands of the kit setup run are still to be answered or disposed of.
    bool isKitRunInProgress() const { return !m_kitCommands.isEmpty(); }

    // Starts reporting the progress of that many queued commands; none completes the run at once.
    void start(int queued);
    // Reports the share done with that many commands still queued; it never goes back.
    void recount(int queued);
    // A command failed: the run's progress ends as failed rather than staying at the share reached.
    void fail();
    // Setup work was given; it is done at the next idleness unless a command fails or is aborted first.
    void noteWork() { m_workPending = true; }
    void dropWork() { m_workPending = false; }
    // True, once, for work given that was neither dropped nor settled before.
    bool settleWork() { return std::exchange(m_workPending, false); }
    // Keeps a command of the kit's setup until it is answered or disposed of.
    void addKitCommand(Message* msg, Kit* kit);
    // Every queue was flushed: the kits with commands still outstanding are configured again.
    void revertUnfinishedKits();

private:
    // The command was answered or disposed of; the kit run ends with its last command.
    void settleKitCommand(quint64 messageId, bool answered);
    void revertKits(const QSet<quint64>& kitIds);

    int m_total = 0;
    bool m_workPending = false;
    double m_progress = 0.0;
    // The outstanding commands of the kit setup run by message id, with the id of their kit.
    QHash<quint64, quint64> m_kitCommands;
    QHash<quint64, QPointer<Kit>> m_kits;
};
