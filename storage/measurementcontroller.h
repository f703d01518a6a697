#pragma once
// Holds the measurements of the running program: those stored on the host (with their filtered
// views) and those found on each sensor; records what the upload and live side report, reloads
// the list from disk, starts exports and installs the sample data.
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QVariantList>

class FilteredMeasurementsModel;
class Measurement;
class MeasurementsModel;
class NotificationHub;
class ProcessorController;
class TrackList;

class MeasurementController : public QObject
{
    Q_OBJECT
public:
    MeasurementController();
    ~MeasurementController() override;

    MeasurementsModel* getMeasurementsModel() const { return m_measurementsModel; }
    FilteredMeasurementsModel* getFilteredMeasurementsModel() const { return m_filteredModel; }
    FilteredMeasurementsModel* getFilteredMeasurementsPendingModel() const { return m_pendingModel; }
    FilteredMeasurementsModel* getFilteredMeasurementsActiveModel() const { return m_activeModel; }
    FilteredMeasurementsModel* getFilteredMeasurementsFinishedModel() const { return m_finishedModel; }
    void setProcessorController(ProcessorController* controller) { m_processorController = controller; }
    ProcessorController* getProcessorController() const { return m_processorController; }

    // Host list only; null (logged) when unknown.
    Measurement* getMeasurement(quint64 measurementId) const;
    QList<Measurement*> getMeasurements() const;
    QList<quint64> getDeviceSerialsOfMeasurement(quint64 measurementId) const;
    TrackList* getTrackList(quint64 measurementId, quint64 deviceSerial);
    MeasurementsModel* getMeasurementsModelForDevice(quint64 deviceSerial);
    Measurement* getDeviceMeasurementAt(quint64 deviceSerial, int index) const;
    Measurement* getDeviceMeasurement(quint64 deviceSerial, quint64 measurementId) const;
    // True from the start of a reload until its list is complete.
    bool isLoading() const { return m_loading; }

    // The screens' form of addMeasurementOnHost: the id as hexadecimal text (refused with a message
    // when it is not); true when the measurement is listed on the host afterwards.
    Q_INVOKABLE bool addMeasurementOnHost(const QString& measurementId);

    // Unpacks the archive into the data folder (nothing outside it), then reports extractedSampleData.
    void importSampleData(const QString& zipPath);

Q_SIGNALS:
    void newMeasurementFound(qulonglong DeviceSerial, qulonglong MeasurementId);
    void DeviceTrackListChanged(qulonglong DeviceSerial, qulonglong MeasurementId, TrackList* trackList);
    void measurementsChanged();
    // A reload's list is whole: every stored measurement it found is listed.
    void reloaded();
    void extractedSampleData();
    // An export asked for here has ended: the measurement's label (its id when it has none), the
    // number of files written, their folder, why it failed (empty when it did not), and what the
    // files hold less than asked for (empty when nothing).
    void exportFinished(QString measurementName, int fileCount, QString folder, QString failure, QString note);

public Q_SLOTS:
    Measurement* generateMeasurementOnHost();
    void addMeasurementOnHost(qulonglong measurementID);
    void addMeasurementOnHostToList(Measurement* measurement);
    void foundCompleteMeasurement(qulonglong DeviceSerial, qulonglong MeasurementId, uint StartAddress,
                                  uint StopAddress);
    void DeviceTrackFound(qulonglong DeviceSerial, qulonglong MeasurementId, ushort trackID, uchar dataWidth,
                          ushort downSampling, uchar configIndex);
    void trackListComplete(qulonglong DeviceSerial, qulonglong MeasurementId);
    void BaseFrequencyFound(qulonglong DeviceSerial, qulonglong MeasurementId, ushort baseFrequency);
    void saveMeasurementStateToDisk(qulonglong DeviceSerial, qulonglong MeasurementId);
    void uploadPageDone(qulonglong DeviceSerial, qulonglong MeasurementId, uint Address, float progress);
    void exportMeasurement(Measurement* measurement);
    void exportMeasurement(Measurement* measurement, QVariantList devsToExport, QVariantList tracksToExport);
    void releaseMeasurementData(qulonglong DeviceSerial, qulonglong MeasurementId);
    void reloadStorables();
    void scanMeasurement(qulonglong MeasurementId);
    void loadSampleData();
    void reloadStorablesFinished();

private:
    // Adds a measurement of the edition that is not listed yet; false leaves it alone.
    bool listOnHost(Measurement* measurement, int edition);
    bool listOnHost(Measurement* measurement);
    // Frees the measurements of a previous list once nothing runs on them.
    void releaseOldMeasurements(const QList<Measurement*>& old);
    void exportSets(Measurement* measurement, const QSet<quint64>& devices, const QSet<quint16>& tracks);

    MeasurementsModel* m_measurementsModel = nullptr;
    FilteredMeasurementsModel* m_filteredModel = nullptr;
    FilteredMeasurementsModel* m_pendingModel = nullptr;
    FilteredMeasurementsModel* m_activeModel = nullptr;
    FilteredMeasurementsModel* m_finishedModel = nullptr;
    QMap<quint64, MeasurementsModel*> m_deviceModels;
    ProcessorController* m_processorController = nullptr;
    QMutex m_exportMutex;
    NotificationHub* m_notificationHub = nullptr;
    bool m_loading = false;
    // Results of an older scan than this one are dropped.
    quint64 m_scanGeneration = 0;
};
