#pragma once
// Case 9: runs the SOLKA processor ten times over every stored measurement and waits until every
// run has reported its end; aborted runs and runs that never end fail it.
#include "testcase.h"

#include <QTimer>

class Measurement;

class TestProcess : public TestCase
{
    Q_OBJECT
public:
    static constexpr int Passes = 10;
    // How long the case waits for the next end of a run while runs are outstanding.
    static constexpr int DefaultCompletionTimeLimitMs = 10 * 60 * 1000;

    explicit TestProcess(TestController* controller);
    bool checkPreconditions() override;
    void run() override;
    int typeId() const override { return TcManyProcessings; }
    // Each pass has its own completion limit.
    qint64 timeLimitMs() const override { return qint64(Passes) * DefaultCompletionTimeLimitMs + DefaultTimeLimitMs; }

    void setCompletionTimeLimit(int ms) { m_completionTimer.setInterval(ms); }
    quint32 processingsStarted() const { return m_started; }
    quint32 processingsSucceeded() const { return m_succeeded; }
    quint32 processingsFailed() const { return m_failed; }
    quint32 processingsAborted() const { return m_aborted; }

public Q_SLOTS:
    void checkResult();
    void checkSignalProcessingSuccess(Measurement* measurement);

private:
    void processingReported(const QString& text, double progress);
    void completionOverdue();
    // The runs' own reports follow their ends: once every run the processor controller holds has
    // ended, the aborts of the last runs are counted too.
    bool processorsSettled() const;
    void processorsFinished();
    void conclude();

    // Wider than the counts can grow in one run: a wrapped count could match too early.
    quint32 m_started = 0;
    quint32 m_succeeded = 0;
    quint32 m_failed = 0;
    quint32 m_aborted = 0;
    QTimer m_completionTimer;
    bool m_inRun = false;
    bool m_settling = false;
};
