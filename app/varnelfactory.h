#pragma once
// Makes every track and track list of the program and moves each into the track worker thread;
// picks the edition's kit model and setup controller from the setting "selectedApp".
#include <QAtomicPointer>
#include <QObject>
#include <QString>

class MessageScheduler;
class DevicesModel;
class KitModel;
class MeasurementController;
class QThread;
class SetupController;
class Track;
class TrackList;

class VarnelFactory : public QObject
{
    Q_OBJECT
public:
    // The one factory, made on first use from any thread; the core object hands its creators to
    // storage.
    static VarnelFactory* instance();

    // Names the thread into which new tracks and track lists go; the factory itself stays put.
    void setWorkerThread(QThread* thread, const QString& name);
    QThread* workerThread() const { return m_workerThread.loadAcquire(); }

    // Safe from any thread: made in the caller's thread, then handed to the worker thread (kept in
    // the caller's thread while none is set).
    static Track* createTrack(uint trackId);
    static TrackList* createTrackList(quint64 deviceSerial, quint64 measurementId);

public Q_SLOTS:
    // The caller owns the results.
    KitModel* getKitModel(bool isKitInMeasurement, DevicesModel* devModel, MeasurementController* measurementController);
    SetupController* getSetupController(MessageScheduler* scheduler, MeasurementController* measurementController);

private:
    VarnelFactory();
    void moveToWorker(QObject* object) const;
    static int selectedApp();

    QAtomicPointer<QThread> m_workerThread;
};
