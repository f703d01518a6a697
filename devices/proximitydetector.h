#pragma once
// Turns signal-strength reports about Bluetooth tags into the next and room-level proximity sets
// and keeps the known and unknown tags for the screens.
#include "beacondatagram.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class BluetoothTag;
class QTimer;

class ProximityDetector : public QObject
{
    Q_OBJECT
public:
    // Milliseconds since the epoch; replaceable so that averaging and ageing can be driven by hand.
    using Clock = std::function<qint64()>;

    static constexpr int kUpdateIntervalMs = 300;
    // An average older than this is stale; longer than the update period so that a tag still
    // reported stays in its sets between two updates.
    static constexpr qint64 kAverageMaxAgeMs = 3 * kUpdateIntervalMs;
    // Tags that have not been reported for this long are forgotten.
    static constexpr qint64 kForgetKnownMs = 60 * 1000;
    static constexpr qint64 kForgetUnknownMs = 10 * 60 * 1000;
    // Upper bounds on what a stream of reports can make the detector hold.
    static constexpr int kMaxTags = 2048;
    static constexpr int kMaxSamplesPerTag = 1024;

    explicit ProximityDetector(QObject* parent = nullptr);
    ~ProximityDetector() override;

    void setClock(Clock clock);
    // Number of tags whose reports are currently kept.
    int trackedTagCount() const { return m_samples.size(); }

signals:
    void newRoomLevelProximity(const QString& tag);
    void newNextProximity(const QString& tag);
    void nextProximityGone(const QString& tag);
    void roomLevelProximityGone(const QString& tag);
    void updateTagList();

public slots:
    void newRSSI(const QString& MacAnchor, const QString& MacTag, qulonglong timeStamp, schar RSSI);
    void newRSSI(const QString& MacTag, qulonglong timeStamp, schar RSSI);
    void unknownRSSI(const QString& MacTag, const QString& TagName, qulonglong timeStamp, schar RSSI);
    void init();
    void removeUnknown(const QString& MacTag);
    QList<QObject*> getUnknownTags() const;
    QList<QObject*> getTagListSortedByProximity() const;
    QList<BluetoothTag*> getCurrentBtTags() const;
    void update();

private:
    struct Average
    {
        qint64 timeMs = 0;
        schar rssi = 0;
    };

    double averageRssi(const QString& tag, qint64 nowMs);
    void updateTag(const QString& tag, qint64 nowMs, schar average);
    void evaluateProximity();
    void leaveSets(const QString& tag);
    void forgetStaleTags(qint64 nowMs);
    bool acceptNewTag(int count);

    Clock m_clock;
    QTimer* m_updateTimer = nullptr;
    QMap<QString, BluetoothTag*> m_currentTags;
    QMap<QString, BluetoothTag*> m_unknownTags;
    QMap<QString, QMap<qint64, schar>> m_samples;
    QMap<QString, Average> m_averages;
    QHash<QString, qint64> m_lastReport;
    QHash<QString, qint64> m_lastUnknownReport;
    QSet<QString> m_nextSet;
    QSet<QString> m_roomLevelSet;
    schar m_thresholdNext = -70;
    schar m_thresholdRoomLevel = -80;
    qint64 m_mSecsToAverage = 2000;
    bool m_droppingNewTags = false;
};
