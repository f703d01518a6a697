/*
 * Creates the track objects and picks the classes that differ between editions. A new track or
 * track list is built in the calling thread and then pushed to the worker thread, whose pointer is
 * atomic so that one thread can set it while others create tracks. Kit models and setup
 * controllers are not moved here, and the selected edition is read afresh for each of them.
 */
#include "varnelfactory.h"

#include "kitmodel.h"
#include "logcategories.h"
#include "orvikkitmodel.h"
#include "setupcontroller.h"
#include "setupcontrollerorvik.h"
#include "setupcontrollertalo.h"
#include "solkakitmodel.h"
#include "talokitmodel.h"
#include "track.h"
#include "tracklist.h"
#include "varnelhelper.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

namespace {
QMutex g_instanceMutex;
VarnelFactory* g_instance = nullptr;
}

VarnelFactory::VarnelFactory()
    : QObject(nullptr)
{
}

VarnelFactory* VarnelFactory::instance()
{
    QMutexLocker locker(&g_instanceMutex);
    // Check and creation share one lock, so two threads asking at once get the same object.
    if (!g_instance)
        g_instance = new VarnelFactory();
    return g_instance;
}

// Null is allowed and switches the hand-over off: objects created later stay with their creator.
// The factory does not own the thread.
void VarnelFactory::setWorkerThread(QThread* thread, const QString& name)
{
    if (thread)
        thread->setObjectName(name);
    m_workerThread.storeRelease(thread);
}

void VarnelFactory::moveToWorker(QObject* object) const
{
    // Read once, so the null check and the move use the same thread even if the pointer changes in
    // between.
    QThread* thread = workerThread();
    if (!thread) {
        qCDebug(vnThreading) << "No track thread set yet, object stays in thread" << QThread::currentThread();
        return;
    }
    // Qt lets only the thread an object lives in move it away, so this must run in the creating
    // thread, on an object without a parent.
    if (object->thread() != thread)
        object->moveToThread(thread);
}

Track* VarnelFactory::createTrack(uint trackId)
{
    Track* track = Track::createFromId(trackId);
    instance()->moveToWorker(track);
    return track;
}

TrackList* VarnelFactory::createTrackList(quint64 deviceSerial, quint64 measurementId)
{
    auto* list = new TrackList(deviceSerial, measurementId);
    instance()->moveToWorker(list);
    return list;
}

int VarnelFactory::selectedApp()
{
    return Helper::instance().getSetting(QStringLiteral("selectedApp")).toInt();
}

KitModel* VarnelFactory::getKitModel(bool isKitInMeasurement, DevicesModel* devModel,
                                     MeasurementController* measurementController)
{
    KitModel* model = nullptr;
    switch (selectedApp()) {
    case VarnelHelper::ORVIK:
        model = new OrvikKitModel(devModel, measurementController, isKitInMeasurement);
        break;
    case VarnelHelper::SOLKA:
    case VarnelHelper::MERIDON:
        model = new SolkaKitModel(devModel, measurementController, isKitInMeasurement);
        break;
    case VarnelHelper::TALO:
        model = new TaloKitModel(devModel, measurementController, isKitInMeasurement);
        break;
    default:
        qCCritical(vnData) << " KitModel for selected app not defined, returning default Kit model";
        model = new KitModel(devModel, measurementController, isKitInMeasurement);
        break;
    }
    if (vnThreading().isDebugEnabled())
        qCDebug(vnThreading) << " VarnelFactory::getKitModel " << QThread::currentThread() << " result thread: "
                             << model->thread() << " gui thread is: "
                             << (QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
    return model;
}

SetupController* VarnelFactory::getSetupController(MessageScheduler* scheduler,
                                                   MeasurementController* measurementController)
{
    switch (selectedApp()) {
    case VarnelHelper::ORVIK:
        return new SetupControllerOrvik(scheduler, measurementController);
    case VarnelHelper::TALO:
        return new SetupControllerTalo(scheduler, measurementController);
    // SOLKA and MERIDON also land here, so unlike in the kit model choice this default is a
    // regular case and logs nothing.
    default:
        return new SetupController(scheduler, measurementController);
    }
}
