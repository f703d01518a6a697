#include "varnel.h"

#include "guimanager.h"
#include "testcontroller.h"
#include "varnelhelper.h"

#include <QThread>
#include <QTimer>
#include <QtDebug>

namespace {
constexpr int kTestStartDelayMs = 3000;
}

Varnel::Varnel()
{
    VarnelHelper::instance().assureAllDirectoriesExist();
    m_testController = new TestController(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    // The GUI manager and its engine live until the process ends.
    auto* gui = new GuiManager(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               m_testController, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_guiLoaded = gui->initGui();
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
