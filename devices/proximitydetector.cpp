/*
 * Collects signal-strength samples per tag, averages them over a sliding time window and compares
 * each average with two thresholds to decide which tags are in the next and room-level sets.
 * Reports only store data; the timer started by init() drives update(), which forgets silent tags,
 * drops stale averages, computes new ones and then signals set changes. Known and unknown tags
 * live in separate maps that own their BluetoothTag objects, and both age by the time a report
 * arrived on the detector's clock. Sample timestamps are compared with that same clock, so they
 * must be milliseconds since the epoch too.
 */
#include "proximitydetector.h"

#include "bluetoothtag.h"
#include "helper.h"
#include "logcategories.h"

#include <QDateTime>
#include <QQmlEngine>
#include <QTimer>
#include <algorithm>

namespace {
QVariant settingOr(const char* key, const QVariant& fallback)
{
    const QVariant value = Helper::instance().getSetting(QLatin1String(key));
    return value.isValid() ? value : fallback;
}

// QML may take ownership of a parentless object returned from an invokable method and
// garbage-collect it; explicit C++ ownership keeps the pointers in the maps valid.
BluetoothTag* programOwned(BluetoothTag* tag)
{
    QQmlEngine::setObjectOwnership(tag, QQmlEngine::CppOwnership);
    return tag;
}

// Cut toward zero, then keep the low byte as a signed value.
schar toSignedByte(double value)
{
    // An average of -72.5 becomes -72, is masked to 184 and reads back as -72.
    return schar(quint8(int(value) & 0xFF));
}
}

ProximityDetector::ProximityDetector(QObject* parent)
    : QObject(parent)
    , m_clock([]() { return QDateTime::currentMSecsSinceEpoch(); })
{
    qRegisterMetaType<schar>("schar");
}

ProximityDetector::~ProximityDetector()
{
    qDeleteAll(m_currentTags);
    qDeleteAll(m_unknownTags);
}

void ProximityDetector::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

// May be called again to reload the thresholds: the timer is created and connected only once, so
// update() doesn't run twice per interval. The averaging window is instead reread on every update.
void ProximityDetector::init()
{
    m_thresholdNext = schar(settingOr("Proximity/thresholdNextProximity", -70).toInt());
    m_thresholdRoomLevel = schar(settingOr("Proximity/thresholdRoomLevelProximity", -80).toInt());
    if (!m_updateTimer) {
        m_updateTimer = new QTimer(this);
        m_updateTimer->setInterval(kUpdateIntervalMs);
        connect(m_updateTimer, &QTimer::timeout, this, &ProximityDetector::update);
    }
    m_updateTimer->start();
}

void ProximityDetector::newRSSI(const QString& MacAnchor, const QString& MacTag, qulonglong timeStamp,
                                schar RSSI)
{
    Q_UNUSED(MacAnchor)
    newRSSI(MacTag, timeStamp, RSSI);
}

void ProximityDetector::newRSSI(const QString& MacTag, qulonglong timeStamp, schar RSSI)
{
    auto it = m_samples.find(MacTag);
    if (it == m_samples.end()) {
        if (!acceptNewTag(m_samples.size()))
            return;
        it = m_samples.insert(MacTag, {});
    }
    // Samples are keyed by timestamp, so a second report with the same one replaces the first, and
    // the entry dropped beyond the limit is the one with the lowest timestamp, not the first to
    // arrive.
    it->insert(qint64(timeStamp), RSSI);
    if (it->size() > kMaxSamplesPerTag)
        it->erase(it->begin());
    m_lastReport.insert(MacTag, m_clock());
}

void ProximityDetector::unknownRSSI(const QString& MacTag, const QString& TagName, qulonglong timeStamp,
                                    schar RSSI)
{
    BluetoothTag* tag = m_unknownTags.value(MacTag);
    if (!tag) {
        if (!acceptNewTag(m_unknownTags.size()))
            return;
        tag = programOwned(new BluetoothTag);
        m_unknownTags.insert(MacTag, tag);
    }
    tag->setAddress(MacTag);
    // A report without a name keeps the name learned earlier.
    if (!TagName.isEmpty())
        tag->setName(TagName);
    tag->setTimeStamp(timeStamp);
    tag->setRSSI(RSSI);
    m_lastUnknownReport.insert(MacTag, m_clock());
}

bool ProximityDetector::acceptNewTag(int count)
{
    if (count < kMaxTags)
        return true;
    // Warns once per overload; forgetStaleTags() rearms the warning when both maps have room
    // again.
    if (!m_droppingNewTags)
        qCWarning(vnBluetooth) << "Following" << kMaxTags << "tags already, reports of new tags are dropped";
    m_droppingNewTags = true;
    return false;
}

void ProximityDetector::removeUnknown(const QString& MacTag)
{
    m_lastUnknownReport.remove(MacTag);
    // Deletion is deferred because a caller of getUnknownTags() may still be using the pointer in
    // the current event.
    if (BluetoothTag* tag = m_unknownTags.take(MacTag))
        tag->deleteLater();
}

QList<BluetoothTag*> ProximityDetector::getCurrentBtTags() const
{
    return m_currentTags.values();
}

QList<QObject*> ProximityDetector::getTagListSortedByProximity() const
{
    QList<BluetoothTag*> tags = m_currentTags.values();
    // Strongest first, so -50 comes before -80; equal strengths stay in the map's key order, which
    // keeps the list from jumping about.
    std::stable_sort(tags.begin(), tags.end(),
                     [](const BluetoothTag* a, const BluetoothTag* b) { return a->rssi() > b->rssi(); });
    QList<QObject*> result;
    result.reserve(tags.size());
    for (BluetoothTag* tag : tags)
        result.append(tag);
    return result;
}

QList<QObject*> ProximityDetector::getUnknownTags() const
{
    QList<BluetoothTag*> tags = m_unknownTags.values();
    // Read once, so that every comparison in the sort uses the same time and the ordering stays
    // consistent.
    const qint64 nowSecs = m_clock() / 1000;
    std::stable_sort(tags.begin(), tags.end(), [nowSecs](const BluetoothTag* a, const BluetoothTag* b) {
        return BluetoothTag::lessThan(a, b, nowSecs);
    });
    QList<QObject*> result;
    result.reserve(tags.size());
    for (BluetoothTag* tag : tags)
        result.append(tag);
    return result;
}

// Also prunes the samples that have left the window. With a window of 2000 and nowMs at 10000, a
// sample stamped 7999 is erased and one stamped 8000 still counts. With no samples left the result
// is -127, which is below the default thresholds, so a silent tag leaves its sets well before it
// is forgotten.
double ProximityDetector::averageRssi(const QString& tag, qint64 nowMs)
{
    QMap<qint64, schar>& samples = m_samples[tag];
    double sum = 0;
    int count = 0;
    for (auto it = samples.begin(); it != samples.end();) {
        if (nowMs - it.key() > m_mSecsToAverage) {
            it = samples.erase(it);
        } else {
            sum += it.value();
            ++count;
            ++it;
        }
    }
    return count ? sum / count : -127.0;
}

// An average of 0 stands for no usable entry in the tag list: it removes a listed tag and never
// adds one.
void ProximityDetector::updateTag(const QString& tag, qint64 nowMs, schar average)
{
    m_averages.insert(tag, Average { nowMs, average });
    if (BluetoothTag* known = m_currentTags.value(tag)) {
        if (average != 0)
            known->setRSSI(average);
        else
            m_currentTags.take(tag)->deleteLater();
    } else {
        if (average == 0)
            return;
        m_currentTags.insert(tag, programOwned(new BluetoothTag(tag, 0, average)));
    }
    emit updateTagList();
}

// Signals only for sets the tag was really in, unlike evaluateProximity(), which repeats the gone
// signals on each pass below a threshold.
void ProximityDetector::leaveSets(const QString& tag)
{
    if (m_nextSet.remove(tag))
        emit nextProximityGone(tag);
    if (m_roomLevelSet.remove(tag))
        emit roomLevelProximityGone(tag);
}

void ProximityDetector::forgetStaleTags(qint64 nowMs)
{
    bool listChanged = false;
    for (auto it = m_lastReport.begin(); it != m_lastReport.end();) {
        if (nowMs - it.value() <= kForgetKnownMs) {
            ++it;
            continue;
        }
        // Copied because erasing the entry destroys the key that is still needed for the other
        // containers.
        const QString tag = it.key();
        it = m_lastReport.erase(it);
        m_samples.remove(tag);
        m_averages.remove(tag);
        leaveSets(tag);
        if (BluetoothTag* known = m_currentTags.take(tag)) {
            known->deleteLater();
            listChanged = true;
        }
    }
    for (auto it = m_lastUnknownReport.begin(); it != m_lastUnknownReport.end();) {
        if (nowMs - it.value() <= kForgetUnknownMs) {
            ++it;
            continue;
        }
        if (BluetoothTag* unknown = m_unknownTags.take(it.key()))
            unknown->deleteLater();
        it = m_lastUnknownReport.erase(it);
    }
    if (m_samples.size() < kMaxTags && m_unknownTags.size() < kMaxTags)
        m_droppingNewTags = false;
    if (listChanged)
        emit updateTagList();
}

void ProximityDetector::update()
{
    const qint64 nowMs = m_clock();
    m_mSecsToAverage = settingOr("Proximity/mSecsToAverage", 2000).toUInt();
    // Runs before the averaging, so that a forgotten tag is not averaged and listed again in the
    // same pass.
    forgetStaleTags(nowMs);

    for (auto it = m_averages.begin(); it != m_averages.end();) {
        if (nowMs - it->timeMs <= kAverageMaxAgeMs) {
            ++it;
            continue;
        }
        const QString tag = it.key();
        it = m_averages.erase(it);
        leaveSets(tag);
    }

    // The key list is a copy, so slots reacting to updateTagList can't disturb this loop.
    const QStringList tags = m_samples.keys();
    for (const QString& tag : tags)
        updateTag(tag, nowMs, toSignedByte(averageRssi(tag, nowMs)));

    evaluateProximity();
}

void ProximityDetector::evaluateProximity()
{
    // A copy, so that slots called directly from the signals cannot invalidate the walk.
    const QMap<QString, Average> averages = m_averages;
    for (auto it = averages.cbegin(); it != averages.cend(); ++it) {
        const QString& tag = it.key();
        const schar average = it->rssi;
        // The two checks are independent, and a value equal to a threshold counts as inside. With
        // the defaults of -70 and -80, an average of -75 is outside the next set but inside the
        // room-level set.
        if (average < m_thresholdNext) {
            m_nextSet.remove(tag);
            emit nextProximityGone(tag);
        } else if (!m_nextSet.contains(tag)) {
            m_nextSet.insert(tag);
            emit newNextProximity(tag);
        }
        if (average < m_thresholdRoomLevel) {
            m_roomLevelSet.remove(tag);
            emit roomLevelProximityGone(tag);
        } else if (!m_roomLevelSet.contains(tag)) {
            m_roomLevelSet.insert(tag);
            emit newRoomLevelProximity(tag);
        }
    }
}
