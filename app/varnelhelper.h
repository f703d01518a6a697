#pragma once
// The process-wide helper the screens reach as "helper": edition codes, storage folders, device
// lookups, small stored JS objects, build information, text tables and vector helpers.
#include "helper.h"

#include <QDateTime>
#include <QQuaternion>
#include <QTimer>
#include <QVariantMap>
#include <QVector3D>


class FlashAddress;
class DevicesModel;
class MeasurementController;
class QThread;

class VarnelHelper : public Helper
{
    Q_OBJECT
public:
    enum VarnelApp { ORVIK = 0, SOLKA = 1, BRANDEL = 2, TALO = 3, QATREL = 4, DARNOW = 5, MERIDON = 6 };
    Q_ENUM(VarnelApp)

    enum SoldierDefaults {
        DEFAULT_SOLDIER_AGE = 20,
        DEFAULT_SOLDIER_WEIGHT = 75,
        DEFAULT_SOLDIER_HEIGHT = 170,
        DEFAULT_SOLDIER_RESTING_HR = 57,
        DEFAULT_SOLDIER_MAXIMUM_HR = 200
    };
    Q_ENUM(SoldierDefaults)

    static VarnelHelper& instance();

    // Storage tree and program folders.
    Q_INVOKABLE bool assureDirectoryExists(const QString& Path) const;
    Q_INVOKABLE bool assureAllDirectoriesExist() const;
    Q_INVOKABLE bool isBasePathWritable() const;
    Q_INVOKABLE QString getLastManualFirmwarePath() const;
    QString getCurrentBinPath() const;

    // Sessions.
    Q_INVOKABLE void setSessionSetting(const QStringList& l);
    Q_INVOKABLE bool deleteSession(const QString& storagePath);
    Q_INVOKABLE QString localFileFromUrl(const QString& urlString) const;

    // Small JSON objects of the screens under "JsObject/".
    Q_INVOKABLE QVariantMap loadJsObject(const QString& FileName) const;
    Q_INVOKABLE QVariantMap returnObject() const;

    // Sensor lookups by serial; safe from any thread (they read the guarded serial map).
    QString getDeviceFirmwareRevision(quint64 serial) const;
    quint64 getDeviceFirmwareVersion(quint64 serial) const;
    Q_INVOKABLE QString getMobileDeviceSerialString() const;

    // Text tables.
    Q_INVOKABLE QString featureIndexToString(int index) const;
    Q_INVOKABLE QString getActivityClassName(int value) const;
    // A track's name as the screens show it.
    Q_INVOKABLE QString trackLabelFromID(int trackID) const;
    Q_INVOKABLE QString hrZoneString(uchar heartZone) const;
    Q_INVOKABLE QString msToTimeString(uint ms) const;
    QString deviceStateToString(int state) const;
    QString featureEnumToString(uint feature) const;
    QString activityStateToString(uint state) const;
    QString mpuModeToString(uint mode) const;
    Q_INVOKABLE QString eventIdToString(uint eventId) const;
    QString scanButtonText(bool scanning) const;

    // Page index of a flash address as the recording download counts pages.
    static int flashAddressToPageIndex(const FlashAddress& address);

    // Vector and quaternion helpers of the 3D screens.
    Q_INVOKABLE QVector3D addVectors(const QVector3D& vec0, const QVector3D& vec1) const;
    Q_INVOKABLE double angleBetweenVectors(const QVector3D& vec0, const QVector3D& vec1) const;
    Q_INVOKABLE double angleBetweenVectorsBeta(const QVector3D& vec0, const QVector3D& vec1) const;
    Q_INVOKABLE QVector3D normVectorLength(const QVector3D& vec, float length) const;
    Q_INVOKABLE QQuaternion normalQuat(float angle, const QVector3D& axis) const;
    Q_INVOKABLE QQuaternion quaternionNoRoll(const QQuaternion& quat, double angle) const;
    Q_INVOKABLE double rad2Deg(double radians) const;
    Q_INVOKABLE QVector3D rotateVectorByQuaternion(const QVector3D& vec, const QQuaternion& quat) const;
    Q_INVOKABLE QVector3D getEulerFromQuaternion(const QQuaternion& quat) const;
    Q_INVOKABLE QVector3D getQuaternionAxis(const QQuaternion& quat, uchar axis, float length) const;
    Q_INVOKABLE QVector3D getQuaternionAxis(const QQuaternion& quat, uchar axis) const;

    void applyLoggingFilter() const;
    void startRamUsageLog();

    QThread* interfacesThread() const { return m_interfacesThread; }
    // Ends the thread's event loop and waits for it (bounded); at shutdown and at the latest when
    // the helper goes with the process.
    void stopInterfacesThread();

    // The sensor list and the measurements the screens' helper calls look into; set at start-up.
    void setDevicesModel(DevicesModel* devicesModel) { m_devicesModel = devicesModel; }
    DevicesModel* getDevicesModel() const { return m_devicesModel; }
    void setMeasurementController(MeasurementController* controller) { m_measurementController = controller; }
    MeasurementController* getMeasurementController() const { return m_measurementController; }

public Q_SLOTS:
    void updateRamLog();
    void saveJsObject(const QString& FileName, const QVariantMap& objectToSave);
    QString getDeviceLabelBySerialString(const QString& devSerial) const;
    bool copyRecursively(const QString& sourceFolder, const QString& destFolder) const;

private:
    explicit VarnelHelper(QObject* parent = nullptr);
    ~VarnelHelper() override;

    QString jsObjectFile(const QString& fileName) const;
    bool copyTree(const QString& sourceFolder, const QString& destFolder) const;

    QTimer m_ramLogTimer;
    uint m_peakRamMb = 0;
    QThread* m_interfacesThread = nullptr;
    DevicesModel* m_devicesModel = nullptr;
    MeasurementController* m_measurementController = nullptr;
};
