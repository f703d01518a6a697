#pragma once
// The item model of the kits of the running edition: the kit library read from the kits folder, or
// the kits of the measurement on screen. Keeps the selection, follows the sensors of the devices
// model into row updates and seven aggregates of the counted kits, and exports and imports the
// library as a zip archive. The editions add their display data and state rules.
#include "kitlookup.h"
#include "kitqueries.h"
#include "standardmodel.h"

#include <QModelIndex>
#include <QStringList>
#include <QVariant>
#include <QVector>

class DeviceManager;
class DevicesModel;
class Kit;
class Measurement;
class MeasurementController;

class KitModel : public StandardModel, public KitQueries, public KitLookup
{
    Q_OBJECT
    Q_PROPERTY(uchar MemoryLevel READ getMemoryLevel NOTIFY selectedKitsMemoryChanged)
    Q_PROPERTY(int SelectedKitsReady READ getSelectedKitsReady NOTIFY selectedKitsReadyChanged)
    Q_PROPERTY(int SelectedKitsOnline READ getSelectedKitsOnline NOTIFY selectedKitsOnlineChanged)
    Q_PROPERTY(int SelectedKitsCharged READ getSelectedKitsCharged NOTIFY selectedKitsChargedChanged)
    Q_PROPERTY(int SelectedKitsRunning READ getSelectedKitsRunning NOTIFY selectedKitsRunningChanged)
    Q_PROPERTY(int SelectedKitsNumber READ getSelectedKitsNumber NOTIFY selectedKitsNumberChanged)
    Q_PROPERTY(int SelectedKitsRunningOtherMeasurement READ getSelectedKitsRunningOtherMeasurement
                       NOTIFY selectedKitsRunningOtherMeasurementChanged)
public:
    // How many of a kit's sensors meet a condition; a kit without sensors meets none.
    enum KitStateStatus { KIT_NONE = 0, KIT_PARTLY = 1, KIT_FULLY = 2 };
    Q_ENUM(KitStateStatus)

    // Role of the devices model telling whether a sensor is online.
    static constexpr int kDeviceOnlineRole = 264;
    // A sensor is charged above this battery voltage.
    static constexpr double kChargedVolts = 3.6;
    // Most bytes an imported archive may unpack in all; kit files are a few kB.
    static constexpr qint64 kImportByteLimit = qint64(256) << 20;

    explicit KitModel(DevicesModel* devicesModel = nullptr, MeasurementController* measurementController = nullptr,
                      bool isKitInMeasurement = false, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // One column even while the edition names no roles, so that every row has an index.
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    using StandardModel::setData;

    // Null for a row outside the list.
    Kit* getKitAt(int row) const;
    // The kit of the row as the edition's kit class; null for an invalid index or another class.
    template <typename KitClass>
    const KitClass* kitAt(const QModelIndex& index) const
    {
        return index.isValid() ? qobject_cast<const KitClass*>(getKitAt(index.row())) : nullptr;
    }
    // Null when no kit has the id.
    Kit* getKitById(quint64 kitId) const;
    int getKitIndexById(quint64 kitId) const;
    // The attribute text of the kit; "" for an unknown id.
    QString getKitAttributeQML(quint64 kitId, int kitAttribute) const;
    // Whether the sensor (hexadecimal serial) belongs to any kit of the model.
    bool isDeviceAssignedToKit(QString serial) const override;
    // The left and right sensors of a TALO kit of the model; false when the id names no such kit.
    bool getTaloKitSerials(quint64 kitId, quint64* left, quint64* right) const override;
    KitStateStatus isKitOnline(Kit* kit) const;
    // KIT_NONE for an unknown id.
    int isKitOnlineById(quint64 kitId) const override;
    // Every sensor strictly above 3.6 V.
    KitStateStatus isKitCharged(Kit* kit) const;
    // Sensors in that MovisorDevice::DeviceState; an unknown sensor reads as state 0.
    KitStateStatus isKitInDeviceState(Kit* kit, int deviceState) const;
    // Id of the kit at that row (0 outside the list).
    quint64 kitIdAt(int row) const override;
    // No kit of the base model uses a heart-rate belt.
    bool isHrBeltAssigned(QString address) const override;
    // Changes the kit's state attribute only when it differs (then saved and reported by the kit).
    void setKitStateIfChanged(Kit* kit, int attribute, int state);
    // A sensor's value of the devices model; false while the devices model does not know it.
    virtual QVariant getDeviceData(quint64 serial, int role) const;

    void setDeviceManager(DeviceManager* deviceManager);
    DeviceManager* getDeviceManager() const { return m_deviceManager; }
    DevicesModel* getDevicesModel() const { return m_devicesModel; }
    MeasurementController* getMeasurementController() const { return m_measurementController; }
    Measurement* getMeasurement() const { return m_measurement; }
    bool isKitInMeasurement() const { return m_isKitInMeasurement; }

    uchar getMemoryLevel() const { return m_counts.memoryLevel; }
    int getSelectedKitsReady() const { return m_counts.ready; }
    int getSelectedKitsOnline() const { return m_counts.online; }
    int getSelectedKitsCharged() const { return m_counts.charged; }
    int getSelectedKitsRunning() const { return m_counts.running; }
    int getSelectedKitsNumber() const { return m_counts.number; }
    int getSelectedKitsRunningOtherMeasurement() const { return m_counts.runningOther; }

public Q_SLOTS:
    // Reads the kit library from the kits folder; kits arrive as the scan reads them.
    void reloadStorables();
    // Recomputes the aggregates.
    void forceUpdate();
    void reorder() override;
    // Lists the kit; a kit whose id is already listed is refused and deleted.
    void addKit(Kit* kit);
    void setDataByID(QString kitID, QVariant value, int roleName);
    // Shows the measurement's own kit list; null keeps the list shown. Always true.
    bool loadKitsForMeasurement(Measurement* measurement);
    void deleteKitByIdQML(QString kitID);
    // Writes the kits folder as "KitsExport_<local time>.zip" into the folder (URL or path); false
    // when the archive could not be written.
    bool exportKitsTo(QString targetPath);
    // Unpacks the archive (URL or path) into the kits folder and reloads the library; false when it
    // could not be read or an entry was refused.
    bool importKitsFrom(QString zipFile);
    void clearKitsInMeasurementList();
    void setAllKitsSelected(bool selected);
    void setAvailableKitsSelected(Measurement* measurement);
    // Selects the kit and refreshes every kit that shares one of its sensors, and the aggregates.
    void setKitSelected(Kit* kit, bool selected);
    void updateAllKitStates();
    void setAllKitsNotInMeasurementSelected(Measurement* measurement);
    // Refreshes the kits of the changed sensor and recomputes the aggregates.
    virtual void update(const QModelIndex& indexStart, const QModelIndex& indexEnd, const QVector<int>& foo);
    void deviceUploaded(qulonglong deviceSerial, Measurement* measurement);
    QString getKitAttributeQML(QString kitIdStr, int kitAttribute) const;
    void setKitAttributeQML(QString kitIdStr, int kitAttribute, QString value);
    virtual QString kitStateToString(int state) const;
    QVariant getDataByID(QString kitID, int roleName) const;
    KitStateStatus isKitInDeviceStateQML(Kit* kit, int deviceState) const;
    int getKitIndexByIdQML(QString kitID) const;
    KitStateStatus isKitOnlineQML(QString kitID) const;
    Kit* getKitByIdString(QString id) const;
    uchar getKitNumberInState(int stateAttribute, int targetState) const;
    bool hasDataForTrack(QString kitID, int trackID) const;
    QStringList getKitIDs() const;

    virtual void addSelectedKitsToMeasurement(QString measurementID);
    virtual void addOnlineKitsToMeasurement(quint64 measurementId);
    // Fully online, idle and charged.
    virtual bool isKitReady(Kit* kit) const;
    virtual void checkIfStateRevert(Measurement* measurement);
    virtual bool isKitRunningInThisMeasurement(Kit* kit) const;
    virtual void setData(int row, QVariant value, int role);
    virtual void updateKitStateFromDevices(Kit* kit);
    virtual void kitUploaded(Kit* kit);

Q_SIGNALS:
    void stopKit(Kit* kit);
    void startUploadKit(qulonglong measurementID, Kit* kit);
    void startProcessKit(qulonglong measurementID, Kit* kit, int processorID);
    void kitStateChanged();
    void selectedKitsMemoryChanged();
    void selectedKitsReadyChanged();
    void selectedKitsOnlineChanged();
    void selectedKitsRunningChanged();
    void selectedKitsChargedChanged();
    void selectedKitsNumberChanged();
    void selectedKitsRunningOtherMeasurementChanged();
    // A reload's list is whole: every stored kit it found is listed.
    void reloaded();

protected:
    // What the devices model says of one sensor of a kit.
    struct SensorReading {
        quint64 serial = 0;
        bool online = false;
        int state = 0;
        double volts = 0.0;
    };
    // The aggregates of the counted kits.
    struct Counts {
        int ready = 0;
        int online = 0;
        int charged = 0;
        int running = 0;
        int number = 0;
        int runningOther = 0;
        uchar memoryLevel = 0;
    };

    QVector<SensorReading> readSensors(const QList<quint64>& serials) const;
    // Sorts the kits by name, case-insensitively; kits of equal names keep their order. The log
    // lines name the edition.
    void sortByName(const char* edition);
    // The debug line of an edit through setData.
    static void logEdit(const Kit* kit, int row, const QVariant& value, int role);
    // The state rule of the editions whose kits count configured 0, running 1, stopped 2 in
    // attribute 0: a configured kit whose sensors all record or all wait starts running; a running
    // kit whose sensors are all idle (or, when lowBatteryStops, all on low battery) stops.
    void moveStateWithSensors(Kit* kit, bool lowBatteryStops);
    // The state condition over read sensors, with the per-sensor debug lines when they are enabled.
    KitStateStatus stateStatus(const Kit* kit, const QVector<SensorReading>& sensors, int deviceState) const;
    static KitStateStatus statusOf(int met, int total);
    // The kit of a hexadecimal id text; null when empty, not a number or unknown.
    Kit* kitOfText(const QString& kitID) const;
    // Takes the kits out of the list, deleting those the model owns.
    void releaseKits();
    void storeCounts(const Counts& counts);
    void measurementDestroyed(QObject* measurement);

    DevicesModel* m_devicesModel = nullptr;
    MeasurementController* m_measurementController = nullptr;
    DeviceManager* m_deviceManager = nullptr;
    Measurement* m_measurement = nullptr;
    bool m_isKitInMeasurement = false;
    Counts m_counts;
    // Counts the library scans; kits of an older scan are dropped.
    quint64 m_scanGeneration = 0;
    // The model's own list, shown while no measurement lends its list.
    QList<Storable*>* m_ownKits = nullptr;
};
