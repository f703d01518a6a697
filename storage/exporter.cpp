/*
 * Runs an export on the shared work pool and chooses the exporter for it. create() asks the
 * handed-in factory and falls back to this base, whose run writes no file and only reports itself
 * done. m_run ties startExport to finishRun, which must have returned before anything the run uses
 * is torn down. Tracks are chosen by exclusion: collectDeviceTracks leaves out all of a device's
 * tracks, then the include calls take single ones back in.
 */
#include "exporter.h"

#include "handedhook.h"
#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "track.h"
#include "tracklist.h"
#include "workpool.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace {
HandedHook<Exporter::Factory> g_factory;
}

Exporter::Exporter(Measurement* measurement, QObject* parent)
    : QObject(parent)
    , m_measurement(measurement)
{
}

Exporter::~Exporter()
{
    // A derived exporter's members are already destroyed here, so a run using them must have been
    // ended by an earlier finishRun().
    finishRun();
}

void Exporter::collectDeviceTracks(quint64 deviceSerial)
{
    // Cleared before the checks, so a missing measurement or track list leaves the list empty
    // rather than holding another device's ids.
    m_excludedTracks.clear();
    if (!m_measurement)
        return;
    TrackList* list = exportedTrackList(deviceSerial);
    if (!list)
        return;
    for (quint16 id : list->getTrackIds())
        m_excludedTracks.append(id);
}

void Exporter::includeTrack(quint32 trackId)
{
    m_excludedTracks.removeOne(trackId);
}

void Exporter::includeTrackIfData(TrackList* trackList, quint16 trackId)
{
    Track* track = trackList && trackList->hasTrack(trackId) ? trackList->getTrack(trackId) : nullptr;
    if (track && track->getNumberOfSamples() > 0)
        includeTrack(trackId);
}

TrackList* Exporter::exportedTrackList(quint64 serial) const
{
    return m_measurement ? m_measurement->findOrReadDeviceTrackList(serial) : nullptr;
}

bool Exporter::startExport(quint64 target)
{
    // A run may report several files; the exporter goes once the run has returned.
    auto* watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture(), so that the end of a very short run is not missed.
    connect(watcher, &QFutureWatcher<void>::finished, this, &QObject::deleteLater);
    m_run = QtConcurrent::run(WorkPool::instance(), [this, target] { exportMeasurement(target); });
    watcher->setFuture(m_run);
    return true;
}

// With no run started, m_run is a default future that counts as finished, and this returns at
// once.
void Exporter::finishRun()
{
    m_run.cancel(); // a run not yet started returns at once
    m_run.waitForFinished();
}

bool Exporter::exportMeasurement(quint64 target)
{
    qCDebug(vnData) << " Exporter: no writer for device" << Helper::toHex(target);
    emit exportDone(m_measurement, target);
    return true;
}

void Exporter::setKit(MeasurementKit*)
{
}

void Exporter::setStartTime(const QDateTime&)
{
}

int Exporter::prepareExportedDevices(MeasurementKit*)
{
    return 0;
}

void Exporter::writeStatisticsCsv()
{
}

void Exporter::exportDailyStatisticsAll()
{
}

void Exporter::setFactory(Factory factory)
{
    g_factory.set(std::move(factory));
}

Exporter* Exporter::create(int measurementType, Measurement* measurement, QObject* parent)
{
    // This is a copy, so the factory runs without the hook's lock held.
    const Factory factory = g_factory.get();
    Exporter* exporter = factory ? factory(measurementType, measurement, parent) : nullptr;
    return exporter ? exporter : new Exporter(measurement, parent);
}
