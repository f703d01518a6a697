/*
 * Writes the tracks of one device in a measurement as CSV, in a file per track, in combined files
 * or in both, as the settings ask. For each file exportMeasurement() leads through the same steps:
 * open, header, rows, close. Rows are produced block by block, with one cursor per track looking
 * up the samples. The list m_excludedTracks decides what a file holds, so it is rewritten between
 * files and restored at the end. The header has to come before the rows, because it sets the
 * m_samplingRate by which row times are divided. Text collects in m_out and reaches the disk in
 * portions.
 */
#include "csvexporter.h"

#include "csvfields.h"
#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "notificationhub.h"
#include "track.h"
#include "trackcursor.h"
#include "tracklist.h"
#include "trackrangerequests.h"
#include "transientchunks.h"

#include <QDir>
#include <QVarLengthArray>
#include <QFile>

#include <algorithm>

namespace {

// The highest number a 32-bit sample number can have, kept in 64 bits so that it can be compared
// with block ends beyond it.
constexpr qint64 kLastSampleNumber = 0xFFFFFFFF;
// One MiB (1,048,576 bytes): flushOutput() lets the text grow to this size before writing, which
// saves a write per row.
constexpr int kFlushBytes = 1 << 20;

} // namespace

// These settings are read once, so later changes do not affect this exporter; the time formats and
// the sample number offset are read for each file instead. Members are initialised in the order of
// their declaration, so m_helper has to be declared before those that call setting(), and
// m_separator before m_separatorUtf8. Without a measurement the rate is 1, which keeps it usable
// as a divisor.
CsvExporter::CsvExporter(Measurement* measurement, const Helper& helper, NotificationHub* notifications,
                         QObject* parent)
    : Exporter(measurement, parent)
    , m_helper(helper)
    , m_notifications(notifications)
    , m_samplingRate(measurement ? measurement->getSamplingRate() : 1)
    , m_separator(helper.getSetting(QStringLiteral("Exporter/exportSeparationChar")).toString())
    , m_fixedWidth(setting("Exporter/exportFixedWidth"))
    , m_singleFile(setting("Exporter/exportSingleCSVFile"))
    , m_separateFiles(setting("Exporter/exportSeparateCSVFiles"))
    , m_sampleNrColumn(setting("Exporter/exportSampleNr"))
    , m_sampleTimeColumn(setting("Exporter/exportSampleTime"))
    , m_secondColumn(setting("Exporter/exportSecond"))
    , m_dateColumn(setting("Exporter/exportDate"))
    , m_emptyLines(setting("Exporter/exportEmptyLines"))
    , m_stringValues(setting("Exporter/exportStringValues"))
    , m_separatorUtf8(m_separator.toUtf8())
{
}

bool CsvExporter::setting(const char* key) const
{
    return m_helper.getSetting(QLatin1String(key)).toBool();
}

CsvExporter::~CsvExporter()
{
    // The run uses this object's members: it ends before they go.
    finishRun();
}

// With both kinds of file switched off nothing is written and the result is true. exportDone() is
// emitted after failures as well, so it tells the end and not the success.
bool CsvExporter::exportMeasurement(quint64 deviceSerial)
{
    bool ok = true;
    // The driver's selection; the per-track files change the list while they are written.
    const QList<quint32> selection = m_excludedTracks;
    if (m_separateFiles)
        ok = exportPerTrack(deviceSerial, selection);
    m_excludedTracks = selection;
    // The call stands before the && so that the combined file is still attempted after a per-track
    // file has failed.
    if (m_singleFile)
        ok = exportCombined(deviceSerial, selection) && ok;
    emit exportDone(m_measurement, deviceSerial);
    return ok;
}

// Relies on m_excludedTracks being equal to selection on entry, as the case of a single clock
// writes its file without setting it. An empty map takes that way too.
bool CsvExporter::exportCombined(quint64 deviceSerial, const QList<quint32>& selection)
{
    const QMap<quint16, QList<quint32>> clocks = selectedTracksByClock(deviceSerial, selection);
    if (clocks.size() <= 1)
        return writeCombinedFile(deviceSerial);
    // A sample number means another time at another clock: one file per clock, its rate in its name,
    // so that every row's times are true.
    bool ok = true;
    for (auto clock = clocks.cbegin(); clock != clocks.cend(); ++clock) {
        // Each file starts from the user's selection and adds the tracks of the other clocks. With
        // tracks 1 and 2 at 100 Hz and track 3 at 10 Hz, the 100 Hz file excludes 3 and the 10 Hz
        // file excludes 1 and 2.
        m_excludedTracks = selection;
        for (auto other = clocks.cbegin(); other != clocks.cend(); ++other) {
            if (other != clock)
                m_excludedTracks += other.value();
        }
        m_fileSuffix = QLatin1Char('_') + QString::number(clock.key()) + QStringLiteral("Hz");
        ok = writeCombinedFile(deviceSerial) && ok;
    }
    // openExportFile() appends the suffix to whatever it opens, so a leftover would end up in the
    // name of a later file.
    m_fileSuffix.clear();
    m_excludedTracks = selection;
    return ok;
}

bool CsvExporter::writeCombinedFile(quint64 deviceSerial)
{
    if (!openExportFile(deviceSerial, 0))
        return false;
    writeExportHeader(deviceSerial, QString());
    writeExportRows(deviceSerial, true);
    return closeExportFile();
}

// Groups the tracks that are not deselected by their clock rate. The map is sorted by key, so the
// files come in rising order of rate; without a track list it is empty.
QMap<quint16, QList<quint32>> CsvExporter::selectedTracksByClock(quint64 deviceSerial,
                                                                 const QList<quint32>& selection) const
{
    QMap<quint16, QList<quint32>> clocks;
    TrackList* list = exportedTrackList(deviceSerial);
    if (!list)
        return clocks;
    for (Track* track : list->getTracks()) {
        const quint16 id = track->getTrackId();
        if (!selection.contains(id))
            clocks[m_measurement->getSampleClockRate(id)].append(id);
    }
    return clocks;
}

// A track whose file cannot be opened makes the result false, but the remaining tracks are still
// written. m_excludedTracks is left as the last track needed it, and exportMeasurement() puts the
// selection back.
bool CsvExporter::exportPerTrack(quint64 deviceSerial, const QList<quint32>& selection)
{
    TrackList* list = exportedTrackList(deviceSerial);
    if (!list) {
        qCDebug(vnData) << "Measurement to export contains no data";
        return false;
    }
    bool ok = true;
    const QList<Track*> tracks = list->getTracks();
    for (Track* track : tracks) {
        const quint16 id = track->getTrackId();
        if (selection.contains(id))
            continue;
        if (!openExportFile(deviceSerial, id)) {
            qCDebug(vnData) << "Failed to open text stream for export";
            ok = false;
            continue;
        }
        // takeFileRates() and prepareExportTracks() pick their tracks by this list, so excluding
        // all the others gives a file of this track alone, counted at its own clock.
        m_excludedTracks.clear();
        for (Track* other : tracks) {
            if (other != track)
                m_excludedTracks.append(other->getTrackId());
        }
        writeExportHeader(deviceSerial, QString());
        writeExportRows(deviceSerial, true);
        ok = closeExportFile() && ok;
    }
    return ok;
}

QString CsvExporter::exportFileName(quint64 deviceSerial, quint16 trackId)
{
    QString name = fileLabel() + QLatin1Char('_') + m_measurement->getStartTimeFileString()
            + QLatin1Char('_') + Helper::getDeviceLabelBySerial(deviceSerial) + QLatin1Char('_')
            + Helper::toHex(deviceSerial);
    // Track id 0 stands for a combined file, which gets no track name.
    if (trackId != 0)
        name += QLatin1Char('_') + Track::getTypeInfo(trackId).shortName;
    return safeFileName(name);
}

QString CsvExporter::fileLabel() const
{
    const QString label = m_measurement->getLabel();
    return label.isEmpty() ? m_measurement->getMeasurementIdString() : label;
}

// Only leading dashes are cut, after the clean-up that may have put them there: "--Run-1" becomes
// "Run-1". A name of nothing but dashes ends up empty.
QString CsvExporter::safeFileName(const QString& name)
{
    QString safe = Helper::sanitizeName(name);
    int dashes = 0;
    while (dashes < safe.size() && safe.at(dashes) == QLatin1Char('-'))
        ++dashes;
    return safe.mid(dashes);
}

QString CsvExporter::exportFolderName()
{
    return m_helper.getExportsPath();
}

bool CsvExporter::openExportFile(quint64 deviceSerial, quint16 trackId)
{
    return openExportFileIn(exportFolderName(),
                            exportFileName(deviceSerial, trackId) + m_fileSuffix + QStringLiteral(".csv"));
}

// An existing file of the same name is overwritten. m_file is replaced only once the new file is
// open, so after a failure there is nothing to close for this name. The spare 4096 bytes let a row
// cross the flush limit without the buffer having to grow.
bool CsvExporter::openExportFileIn(const QString& folder, const QString& fileName)
{
    const QString path = QDir(folder).filePath(fileName);
    qCDebug(vnData).noquote() << "Open export text stream : " << path;
    if (!m_helper.AssureDirectoryExists(folder)) {
        qCDebug(vnData).noquote() << " Could not create export directory: " << folder;
        emit exportFailed(tr("the folder %1 cannot be created").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCDebug(vnData).noquote() << " Could not open export file: " << path << file->errorString();
        emit exportFailed(tr("%1 cannot be written: %2").arg(QDir::toNativeSeparators(path), file->errorString()));
        return false;
    }
    qCDebug(vnData).noquote() << "Exporter:  " << this << " export file: " << path;
    m_file = std::move(file);
    m_out.clear();
    m_out.reserve(kFlushBytes + 4096);
    m_writeFailed = false;
    return true;
}

// QFile has a buffer of its own, so an error such as a full disk may show only in its flush(); the
// result is therefore decided after that. The name and error text are read before the file object
// goes. Exactly one of exportFailed() and fileWritten() is emitted for an open file.
bool CsvExporter::closeExportFile()
{
    if (!m_file)
        return false;
    flushOutput(true);
    if (!m_file->flush())
        m_writeFailed = true;
    m_file->close();
    const bool ok = !m_writeFailed;
    if (!ok) {
        qCWarning(vnData).noquote() << " Could not write export file: " << m_file->fileName();
        emit exportFailed(tr("%1 could not be written in full: %2")
                                  .arg(QDir::toNativeSeparators(m_file->fileName()), m_file->errorString()));
    } else {
        emit fileWritten(m_file->fileName());
    }
    m_file.reset();
    m_out = QByteArray();
    return ok;
}

// A short or failed write sets m_writeFailed, which stays set until the next file is opened; the
// export goes on and closeExportFile() reports it once. resize(0) keeps the reserved memory for
// the following rows.
void CsvExporter::flushOutput(bool force)
{
    if (!m_file || (!force && m_out.size() < kFlushBytes))
        return;
    if (!m_out.isEmpty() && m_file->write(m_out) != m_out.size())
        m_writeFailed = true;
    m_out.resize(0);
}

void CsvExporter::writeText(const QString& text)
{
    m_out.append(text.toUtf8());
}

void CsvExporter::writeDashLine()
{
    m_out.append("--------------------------\r\n");
}

void CsvExporter::writeProgramLines()
{
    const Helper& helper = m_helper;
    writeDashLine();
    writeText(QStringLiteral("Export") + m_separator + helper.nameHostSoftware() + m_separator
              + QStringLiteral("SW Rev. ") + helper.revisionHostSoftware().left(7));
    endLine();
    writeDashLine();
}

void CsvExporter::writeExportHeader(quint64 deviceSerial, const QString&)
{
    writeProgramLines();
    writeText(QStringLiteral("Label:") + m_separator + m_measurement->getLabelText());
    endLine();
    writeText(QStringLiteral("Date:") + m_separator
              + m_measurement->getStartTime().toString(m_helper.getDateTimeFormat()));
    endLine();
    writeText(QStringLiteral("Sensor:") + m_separator + Helper::toHex(deviceSerial));
    endLine();
    // The rate shown and the rate used for row times can differ: tracks recorded at 50 Hz but
    // numbered by a 100 Hz clock are announced as 50Hz, while their times are divided by 100.
    const quint16 recordedRate = takeFileRates(deviceSerial);
    writeText(QStringLiteral("Sampling rate:") + m_separator + QString::number(recordedRate) + QStringLiteral("Hz"));
    endLine();
    writeDashLine();
}

// Sets m_samplingRate to the clock of this file's tracks and returns the highest rate among its
// recorded tracks for the header. If there are none, the clock rate is returned. It starts from
// the measurement's rate each time, so nothing carries over from the previous file.
quint16 CsvExporter::takeFileRates(quint64 deviceSerial)
{
    m_samplingRate = m_measurement->getSamplingRate();
    TrackList* list = exportedTrackList(deviceSerial);
    if (!list)
        return m_samplingRate;
    quint16 clock = 0;
    quint16 recorded = 0;
    for (Track* track : list->getTracks()) {
        const quint16 id = track->getTrackId();
        if (m_excludedTracks.contains(id))
            continue;
        // A file of the positioning tracks alone counts at their rate.
        const quint16 trackClock = m_measurement->getSampleClockRate(id);
        // The common clock is kept as long as the tracks agree. At the first difference it falls
        // back to the measurement's rate and stays there: clocks 10, 10 give 10, while 10, 50 in a
        // measurement of 100 give 100.
        clock = clock == 0 || clock == trackClock ? trackClock : m_samplingRate;
        if (Measurement::isRecordedTrack(id))
            recorded = qMax(recorded, m_measurement->getTrackRate(track));
    }
    if (clock != 0)
        m_samplingRate = clock;
    return recorded != 0 ? recorded : m_samplingRate;
}

// Returning false makes writeExportRows() stop before the column names, so the file then keeps its
// header alone.
bool CsvExporter::prepareExportTracks(quint64 deviceSerial)
{
    if (m_notifications)
        m_notifications->sendProgressIO(tr("Exporting measurement"), 2.0);
    m_tracks.clear();
    m_trackCount = 0;
    m_trackList = exportedTrackList(deviceSerial);
    if (!m_trackList) {
        qCDebug(vnData) << "Measurement to export contains no data";
        return false;
    }
    for (Track* track : m_trackList->getTracks()) {
        if (!m_excludedTracks.contains(track->getTrackId()))
            m_tracks.append(track);
    }
    m_trackCount = m_tracks.size();
    if (m_trackCount == 0) {
        qCDebug(vnData) << " No tracks to export, aborting.";
        return false;
    }
    return true;
}

// If all tracks are empty, the first number stays above the last, and the block loop in
// writeExportRows() does not run at all.
void CsvExporter::determineSampleRange()
{
    m_rangeFirst = 0xFFFFFFFF;
    m_rangeLast = 0;
    for (Track* track : qAsConst(m_tracks)) {
        // An empty track reads as 0..0, which is no sample of it.
        if (track->getNumberOfSamples() == 0)
            continue;
        m_rangeFirst = qMin(m_rangeFirst, track->getMinSampleNumber());
        m_rangeLast = qMax(m_rangeLast, track->getMaxSampleNumber());
    }
}

// Adds nothing here. It is called ahead of the other names, as writeLeadingColumns() is ahead of
// the other fields, so a column added in one needs its counterpart in the other.
void CsvExporter::writeLeadingColumnNames()
{
}

void CsvExporter::writeLeadingColumns()
{
}

// The order of names here has to match the order of fields in writeRow(), as nothing else ties a
// value to its column.
void CsvExporter::writeExportColumnNames()
{
    writeLeadingColumnNames();
    const std::pair<bool, const char*> leading[] = { { m_sampleNrColumn, "SampleNr" },
                                                     { m_sampleTimeColumn, "SampleTime" },
                                                     { m_secondColumn, "Second" },
                                                     { m_dateColumn, "Date" } };
    for (const auto& column : leading) {
        if (column.first) {
            m_out.append(column.second);
            writeSeparator();
        }
    }
    const auto writeName = [this](const QString& name) {
        writeText(m_fixedWidth ? Helper::toFixedWidth(name, m_fieldWidth) : name);
        writeSeparator();
    };
    for (Track* track : qAsConst(m_tracks)) {
        switch (track->getSampleType()) {
        case TrackTypeInfo::VectorSamples: {
            // A vector track has a column for each component: track "Acc" with component "X" in
            // "g" is headed "Acc X [g]", or "X [g]" when the track has no name.
            const QString prefix = track->getTrackName().isEmpty() ? QString() : track->getTrackName() + QLatin1Char(' ');
            for (int j = 0; j < track->getNumberOfComponents(); ++j)
                writeName(prefix + track->getComponentName(j) + QStringLiteral(" [")
                          + track->getComponentUnit(quint8(j)) + QLatin1Char(']'));
            break;
        }
        case TrackTypeInfo::ScalarSamples:
        case TrackTypeInfo::KeyValueSamples:
            writeName(track->getTrackName() + QStringLiteral(" [") + track->getUnit() + QLatin1Char(']'));
            break;
        // Other sample types get no name, and writeRow() writes no field for them, so the columns
        // stay aligned.
        default:
            break;
        }
    }
    endLine();
}

void CsvExporter::writeExportRows(quint64 deviceSerial, bool withColumnNames)
{
    if (!prepareExportTracks(deviceSerial))
        return;
    if (withColumnNames)
        writeExportColumnNames();
    determineSampleRange();
    const Helper& helper = m_helper;
    m_offsetSampleNumbers = helper.getSetting(QStringLiteral("Exporter/offsetSampleNr")).toBool();
    m_timeFormat = helper.getTimeFormat() + QStringLiteral(".zzz");
    m_dateTimeFormat = helper.getDateTimeFormat();
    m_startTime = m_measurement->getStartTime();
    // Seconds are never negative, so -1 forces the first row to format its date anew with this
    // file's start time and format.
    m_cachedSecond = -1;

    std::vector<std::unique_ptr<TrackCursor>> cursors;
    for (Track* track : qAsConst(m_tracks)) {
        // A negative m_sampleLookupTolerance means that each track uses its own getTypeInt() as
        // the tolerance.
        const qint64 tolerance = m_sampleLookupTolerance >= 0 ? m_sampleLookupTolerance : qint64(track->getTypeInt());
        cursors.push_back(std::make_unique<TrackCursor>(track, tolerance));
    }
    // Chunks the export loads are let go once its blocks have passed them.
    TransientChunks loaded;
    // Counted in 64 bits: a block near the end of the sample numbers must not wrap to 0.
    for (qint64 blockStart = m_rangeFirst; blockStart <= qint64(m_rangeLast); blockStart += m_blockSize) {
        // The cap keeps the casts to 32 bits below exact: a block of 4096 starting at 0xFFFFFFF0
        // ends at 0xFFFFFFFF instead of wrapping.
        const qint64 blockEnd = qMin(blockStart + qint64(m_blockSize) - 1, kLastSampleNumber);
        TrackRangeRequests pinned;
        for (Track* track : qAsConst(m_tracks)) {
            loaded.note(track, uint(blockStart), uint(blockEnd));
            pinned.request(track, uint(blockStart), uint(blockEnd));
        }
        // The cursors have to be loaded before the row numbers are collected, because
        // collectTrackSampleNumbers() reads the numbers of the loaded block. The requests are
        // released only after the block's rows are written.
        for (const auto& cursor : cursors)
            cursor->load(quint32(blockStart), quint32(blockEnd));
        // Mode 1 writes rows at the multiples of m_step, whether or not a track has a sample
        // there; otherwise each sample number found in a track gives a row.
        if (m_rowMode == 1)
            collectGridSampleNumbers(blockStart, blockEnd);
        else
            collectTrackSampleNumbers(cursors);
        for (quint32 n : qAsConst(m_rowSampleNumbers)) {
            writeRow(n, cursors);
            flushOutput(false);
        }
        pinned.releaseAll();
        loaded.releaseUpTo(uint(blockEnd));
    }
    m_rowSampleNumbers.clear();
}

void CsvExporter::collectGridSampleNumbers(qint64 blockStart, qint64 blockEnd)
{
    m_rowSampleNumbers.clear();
    // Rounds up to the next multiple of m_step, which must be above zero: with a step of 10, a
    // block starting at 25 gives (25 + 9) / 10 * 10 = 30, and one starting at 30 also gives 30.
    // Counting from zero and not from the block start keeps the spacing even across blocks.
    qint64 r = (blockStart + m_step - 1) / m_step * m_step;
    for (; r <= qint64(m_rangeLast) && r <= blockEnd; r += m_step)
        m_rowSampleNumbers.append(quint32(r));
}

// Builds the union of the cursors' numbers for the block: 1, 2, 3 and 2, 4 give 1, 2, 3, 4.
// std::set_union needs both inputs in ascending order and keeps the result so, which also keeps
// the rows in order.
void CsvExporter::collectTrackSampleNumbers(const std::vector<std::unique_ptr<TrackCursor>>& cursors)
{
    m_rowSampleNumbers.clear();
    QVector<quint32> merged;
    for (const auto& cursor : cursors) {
        const TrackCursor::Numbers numbers = cursor->blockSampleNumbers();
        // The tracks of a sensor mostly share their sample numbers: nothing to merge then.
        if (std::equal(m_rowSampleNumbers.cbegin(), m_rowSampleNumbers.cend(), numbers.begin, numbers.end))
            continue;
        merged.clear();
        merged.reserve(m_rowSampleNumbers.size() + int(numbers.end - numbers.begin));
        std::set_union(m_rowSampleNumbers.cbegin(), m_rowSampleNumbers.cend(), numbers.begin, numbers.end,
                       std::back_inserter(merged));
        m_rowSampleNumbers.swap(merged);
    }
}

void CsvExporter::writeRow(quint32 n, const std::vector<std::unique_ptr<TrackCursor>>& cursors)
{
    QVarLengthArray<TrackCursor::Hit, 32> hits;
    bool hasData = false;
    for (const auto& cursor : cursors) {
        const TrackCursor::Hit hit = cursor->find(n);
        hits.append(hit);
        // A vector track counts as data only with a sample at exactly this number, whereas for the
        // other kinds any sample the lookup found is enough.
        if (cursor->sampleKind() == TrackTypeInfo::VectorSamples ? hit.exact : hit.index >= 0)
            hasData = true;
    }
    if (!hasData && !m_emptyLines) {
        endLine();
        return;
    }
    writeLeadingColumns();
    if (m_sampleNrColumn)
        writeInteger(m_offsetSampleNumbers ? adjustSampleNumber(n) : qint64(n));
    if (m_sampleTimeColumn) {
        writeText(sampleTimeText(n));
        writeSeparator();
    }
    // Whole seconds since the start, rounded down: at 100 Hz the samples 200 to 299 all belong to
    // second 2.
    const qint64 second = qint64(n) / m_samplingRate;
    if (m_secondColumn)
        writeInteger(second);
    if (m_dateColumn) {
        m_out.append(dateText(second));
        writeSeparator();
    }
    for (size_t i = 0; i < cursors.size(); ++i) {
        TrackCursor& cursor = *cursors[i];
        const TrackCursor::Hit hit = hits[int(i)];
        Track* track = cursor.track();
        switch (cursor.sampleKind()) {
        case TrackTypeInfo::ScalarSamples: {
            // A missing sample is written as 0 and not left out, so that the following tracks keep
            // their columns. If texts are switched on, it gets the text for 0 as well.
            const double value = hit.index >= 0 ? cursor.scalarAt(hit.index) : 0.0;
            writeValue(value, m_stringValues ? track->getStringRepresentation(value) : QString());
            break;
        }
        case TrackTypeInfo::VectorSamples: {
            const int components = track->getNumberOfComponents();
            if (hit.index < 0) {
                for (int j = 0; j < components; ++j)
                    writeValue(0.0, QString());
                break;
            }
            const QList<double>& values = cursor.vectorAt(hit.index);
            for (int j = 0; j < components && j < values.size(); ++j)
                writeValue(values.at(j), QString());
            break;
        }
        case TrackTypeInfo::KeyValueSamples:
            writeMapValue(track->getTrackId(), hit.index >= 0 ? cursor.mapAt(hit.index) : QVariantMap());
            break;
        default:
            break;
        }
    }
    endLine();
}

// Formats the date only when the second changes, which at 100 Hz means once for up to 100 rows.
// The reference points to the cached text and holds good until the next call with another second.
const QByteArray& CsvExporter::dateText(qint64 second)
{
    if (second != m_cachedSecond) {
        QString text = m_startTime.addSecs(second).toString(m_dateTimeFormat);
        if (m_fixedWidth)
            text = Helper::toFixedWidth(text, m_fieldWidth);
        m_cachedDate = text.toUtf8();
        m_cachedSecond = second;
    }
    return m_cachedDate;
}

QString CsvExporter::sampleTimeText(quint32 sampleNumber)
{
    // The product is taken in 64 bits, since a sample number times 1000 can exceed 32. Sample 150
    // at 100 Hz lies 1500 ms after the start; fractions of a millisecond are dropped.
    const QDateTime time = m_startTime.addMSecs(qint64(sampleNumber) * 1000 / m_samplingRate);
    return adjustSampleTime(time).toString(m_timeFormat);
}

QDateTime CsvExporter::adjustSampleTime(const QDateTime& time)
{
    return time;
}

// Asked only when the offset setting is on, unlike adjustSampleTime(), through which every sample
// time passes. Both return their input unchanged here.
qint64 CsvExporter::adjustSampleNumber(quint32 sampleNumber)
{
    return sampleNumber;
}

void CsvExporter::writeInteger(qint64 value)
{
    if (m_fixedWidth)
        CsvFields::appendIntegerPadded(m_out, value, m_fieldWidth);
    else
        CsvFields::appendInteger(m_out, value);
    writeSeparator();
}

void CsvExporter::writeValue(double value, const QString& text)
{
    if (m_fixedWidth)
        CsvFields::appendFixedPadded(m_out, value, m_decimals, m_fieldWidth);
    else
        CsvFields::appendFixed(m_out, value, m_decimals);
    // The text follows the number directly, within the same field, so it adds no column.
    if (!text.isEmpty())
        writeText(text);
    writeSeparator();
}

// Joins the entries in key order, for example "a: 1, b: 2". The commas are why the field is
// written quoted; an empty map still fills its column.
void CsvExporter::writeMapValue(quint16, const QVariantMap& value)
{
    QString text;
    for (auto it = value.cbegin(); it != value.cend(); ++it) {
        if (it != value.cbegin())
            text += QStringLiteral(", ");
        text += it.key() + QStringLiteral(": ") + it.value().toString();
    }
    writeQuotedText(text);
}

void CsvExporter::writeQuotedText(const QString& text)
{
    CsvFields::appendQuoted(m_out, text);
    writeSeparator();
}
