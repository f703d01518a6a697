#pragma once
// The application core: creates and wires the program's controllers, models and worker threads at
// start-up, runs the tests named on the command line and stops the worker threads at the end.
#include <QList>
#include <QObject>
#include <QStringList>

class QThread;
class TestController;

class Varnel : public QObject
{
    Q_OBJECT
public:
    Varnel();
    ~Varnel() override;

    // Queues the comma-separated test numbers and starts them 3 s later; an empty list does nothing.
    void scheduleTests(const QString& testList, bool exitAfterTest);

    // False when the edition's main screen could not be shown; main must then end, not wait forever.
    bool isGuiLoaded() const { return m_guiLoaded; }

private:
    // Worker threads in the order of their creation; the destructor stops them in that order.
    QList<QThread*> m_threads;
    QStringList m_testList;
    TestController* m_testController = nullptr;
    bool m_guiLoaded = false;
};
