#include "varnel.h"

#include "testcontroller.h"

#include <QThread>
#include <QTimer>
#include <QtDebug>

namespace {
constexpr int kTestStartDelayMs = 3000;
}

Varnel::Varnel()
{
    m_testController = new TestController(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

Varnel::~Varnel()
{
    qDebug() << "In Varnel destructor.";
    qDebug() << "Shutting down Threads.";
    for (QThread* thread : qAsConst(m_threads)) {
        thread->terminate();
        thread->wait();
    }
    qDebug() << "Threads shut down ok.";
    qDebug() << "Varnel destructor done.";
}

void Varnel::scheduleTests(const QString& testList, bool exitAfterTest)
{
    if (testList.isEmpty())
        return;
    m_testController->setExitAfterTest(exitAfterTest);
    m_testList = testList.split(QLatin1Char(','));
    for (const QString& part : qAsConst(m_testList))
        m_testController->scheduleNewTestCase(part.toULongLong(nullptr, 10));
    if (!m_testList.isEmpty())
        QTimer::singleShot(kTestStartDelayMs, m_testController, &TestController::startTesting);
}
