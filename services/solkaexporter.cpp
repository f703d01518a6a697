/*
 * Writes processed kit data as text files, one kind of file after another, through the row writer
 * of the base class. Before a file is opened, its kind, row mode, look-up tolerance, step and
 * tracks are put into members; the overrides for folder, file name, sample range and leading
 * columns then read the kind from m_exportKind. setKit and setStartTime have to come first,
 * because names and header lines are built from what they store. The combined report walks over
 * the kits itself and sets each in turn, while the statistics file bypasses the row writer and
 * puts its lines together by hand.
 */
#include "solkaexporter.h"

#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "solkakit.h"
#include "solkakitstatistics.h"
#include "track.h"
#include "trackids.h"
#include "tracklist.h"

#include <limits>

namespace {

// The final heart rate of the processing; it has no name in the track ids.
constexpr quint16 kHeartRateFinal = 32991;
// The processor whose version a kit's header names.
constexpr quint16 kSolkaProcessorId = 1536;
// 64 Hz sample numbers: 2 s and one minute.
constexpr quint32 kTwoSeconds = 128;
constexpr quint32 kOneMinute = 3840;

// A number as a text stream writes it by default: shortest form, at most 6 significant digits.
QString number(double value)
{
    // For example, 72.0 becomes 72 and 1234567 becomes 1.23457e+06.
    return QString::number(value, 'g', 6);
}

QString kitName(const MeasurementKit* kit)
{
    // A null kit gives an empty name, so setKit can call this before it checks its cast.
    return kit ? kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString() : QString();
}

} // namespace

// The settings that tell one kind of file from another. exportFile copies them into the exporter
// before it opens the file.
struct SolkaExporter::FileKind
{
    ExportKind kind;
    int rowMode;
    // In 64 Hz samples, as the step is: 128 reaches over 2 s, 3840 over a minute.
    qint64 tolerance;
    quint16 step;
    const char* title;
};

// These four choices are read once, here; a setting changed later does not reach an exporter that
// already exists.
SolkaExporter::SolkaExporter(Measurement* measurement, const Helper& helper, NotificationHub* notifications,
                              QObject* parent)
    : CsvExporter(measurement, helper, notifications, parent)
    , m_export64Hz(setting("SOLKA/export64HzRawData"))
    , m_export2s(setting("SOLKA/export2sRawData"))
    , m_export60s(setting("SOLKA/export60sData"))
    , m_exportDaily(setting("SOLKA/exportDailyReport"))
{
    // Set in the body, after the base constructor has run, because these members belong to the
    // base.
    m_fieldWidth = 50;
    m_decimals = 3;
}

SolkaExporter::~SolkaExporter()
{
    // The run reads this object's members: it ends before they go.
    finishRun();
}

void SolkaExporter::setKit(MeasurementKit* kit)
{
    // The cast gives null for another type of kit, which the code below and the writers treat as
    // no kit.
    m_kit = qobject_cast<SolkaKit*>(kit);
    m_kitName = kitName(m_kit);
    m_kitFilePart = m_kitName;
    if (!m_kit || !m_measurement || !m_measurement->getKitList())
        return;
    // Two kits whose names read alike in a file name would overwrite each other's files.
    const QString fileName = Helper::sanitizeName(m_kitName);
    // The names are compared after sanitizing, because two different names can become the same
    // file name. Every type of kit in the measurement counts here, not just those this class
    // exports.
    for (Storable* item : qAsConst(*m_measurement->getKitList())) {
        auto* other = qobject_cast<MeasurementKit*>(item);
        if (other && other->getKitId() != m_kit->getKitId() && Helper::sanitizeName(kitName(other)) == fileName) {
            // Each of the kits that clash runs this check when it is set, so both get their own
            // id: two kits named Run become Run_ and the id in hex. m_kitName stays without the
            // id, so headers and columns show the plain name.
            m_kitFilePart += QLatin1Char('_') + Helper::toHex(m_kit->getKitId());
            break;
        }
    }
}

void SolkaExporter::setStartTime(const QDateTime& time)
{
    // Goes into the folder name, so it must be set before the first file is opened and stay the
    // same for the whole run.
    m_exportStart = time;
}

bool SolkaExporter::exportMeasurement(quint64 hipSerial)
{
    // The fields are kind, row mode, tolerance, step and title. The 2 s and 60 s files step by
    // their own period, while the raw and daily files step by single samples.
    static const FileKind raw { KindRaw64Hz, 0, kTwoSeconds, 1, "Raw Data File" };
    static const FileKind twoSeconds { KindTwoSeconds, 1, kTwoSeconds, kTwoSeconds, "2s File" };
    static const FileKind sixtySeconds { KindSixtySeconds, 1, kOneMinute, kOneMinute, "60s File" };
    static const FileKind daily { KindDailyReport, 0, kOneMinute, 1, "Daily Statistics File" };

    bool ok = true;
    if (m_export64Hz) {
        // exportFile stands before && ok, so it is called even after a failure: one file that
        // cannot be written does not keep the next from being tried, and ok still ends up false.
        ok = exportFile(hipSerial, raw) && ok;
        const quint64 backpack = m_kit ? m_kit->getBackpackSerial() : 0;
        // Serial 0 means that the kit has no backpack sensor. The backpack gets a raw file only;
        // the other kinds are written for the hip serial.
        if (backpack != 0)
            ok = exportFile(backpack, raw) && ok;
    }
    if (m_export2s)
        ok = exportFile(hipSerial, twoSeconds) && ok;
    if (m_export60s)
        ok = exportFile(hipSerial, sixtySeconds) && ok;
    if (m_exportDaily)
        ok = exportFile(hipSerial, daily) && ok;
    // Sent once per call, whether or not the files succeeded, so that a receiver counting the kits
    // still reaches its total. The result is known from the return value alone.
    emit exportDone(m_measurement, hipSerial);
    return ok;
}

// Sets the exporter up for one file and writes it. A serial without a track list counts as a
// failure, and no file is opened for it.
bool SolkaExporter::exportFile(quint64 serial, const FileKind& kind)
{
    // The kind must be in place before openExportFile, because the folder and the file name depend
    // on it.
    m_exportKind = kind.kind;
    setRowMode(kind.rowMode);
    setSampleLookupTolerance(kind.tolerance);
    setStep(kind.step);
    selectTracks(serial, kind.kind);
    if (!exportedTrackList(serial)) {
        qCDebug(vnData) << "Measurement to export contains no data";
        return false;
    }
    if (!openExportFile(serial, 0))
        return false;
    writeExportHeader(serial, QLatin1String(kind.title));
    writeExportRows(serial, true);
    // Closing has the last word: a file whose rows were written still counts as failed when
    // closing reports an error.
    return closeExportFile();
}

// Chooses the columns of one file. Tracks named through ifData are checked against the device's
// list first; those named through always are asked for without that check, so that these columns
// do not depend on the kit's data.
void SolkaExporter::selectTracks(quint64 serial, ExportKind kind)
{
    collectDeviceTracks(serial);
    TrackList* list = exportedTrackList(serial);
    const auto ifData = [this, list](std::initializer_list<quint16> ids) {
        for (quint16 id : ids)
            includeTrackIfData(list, id);
    };
    const auto always = [this](std::initializer_list<quint16> ids) {
        for (quint16 id : ids)
            includeTrack(id);
    };
    switch (kind) {
    case KindRaw64Hz:
        ifData({ TrackIds::MPU9250_ACC_X_RAW, TrackIds::MPU9250_ACC_Y_RAW, TrackIds::MPU9250_ACC_Z_RAW });
        // Heart rate tracks are asked for with the hip serial only, so the backpack's raw file
        // holds acceleration alone.
        if (m_kit && serial == m_kit->getHipSerial())
            ifData({ TrackIds::BLE_HEARTRATE, TrackIds::BLE_RR_INTERVAL, TrackIds::DSP_SOLKA_HR_VARIABILITY });
        break;
    case KindTwoSeconds:
        ifData({ TrackIds::DSP_SOLKA_COUNTS_X, TrackIds::DSP_SOLKA_COUNTS_Y, TrackIds::DSP_SOLKA_COUNTS_Z });
        always({ TrackIds::DSP_SOLKA_COUNTS_BACKPACK, TrackIds::DSP_SOLKA_STEPS_AVG });
        ifData({ TrackIds::DSP_SOLKA_STEPS });
        always({ kHeartRateFinal, TrackIds::DSP_SOLKA_HEARTRATE_RELATIVE_HR, TrackIds::DSP_SOLKA_SPEED,
                 TrackIds::DSP_SOLKA_DISTANCE_PER_2S });
        ifData({ TrackIds::DSP_SOLKA_COUNTS_X_TARGET, TrackIds::DSP_SOLKA_COUNTS_Y_TARGET,
                 TrackIds::DSP_SOLKA_COUNTS_Z_TARGET, TrackIds::DSP_SOLKA_STEPS_TARGET, TrackIds::DSP_SOLKA_HR_ZONES,
                 TrackIds::BLE_RR_INTERVAL, TrackIds::DSP_SOLKA_HR_VARIABILITY });
        // Read at each selection, unlike the settings the constructor keeps.
        if (setting("SOLKA/export2sClass"))
            always({ TrackIds::DSP_SOLKA_CLASS_2s });
        break;
    case KindSixtySeconds:
        always({ TrackIds::DSP_SOLKA_CLASS_60s, TrackIds::DSP_SOLKA_PAEE_AC_DEP, TrackIds::DSP_SOLKA_TOTAL_EE,
                 TrackIds::DSP_SOLKA_60S_STAT });
        break;
    case KindDailyReport:
    // Both daily reports show the same track; they differ in file name and in how many kits they
    // cover.
    case KindCombinedDailyReport:
        always({ TrackIds::DSP_SOLKA_DAILY_STAT });
        break;
    case KindUnset:
        break;
    }
}

// Opens one file, then appends the rows of each kit to it. Afterwards m_kit is the last kit of the
// list, so an export of a single kit needs setKit again.
void SolkaExporter::exportDailyStatisticsAll()
{
    m_exportKind = KindCombinedDailyReport;
    setRowMode(0);
    if (!m_measurement || !openExportFile(0, 0))
        return;
    writeExportHeader(0, QStringLiteral("Daily Statistics File All"));
    bool columnNames = true;
    // A measurement without a kit list is treated as one with an empty list: the file then holds
    // just its header.
    const QList<Storable*> kits = m_measurement->getKitList() ? *m_measurement->getKitList() : QList<Storable*>();
    for (Storable* item : kits) {
        auto* kit = qobject_cast<SolkaKit*>(item);
        if (!kit)
            continue;
        const quint64 hip = kit->getHipSerial();
        selectTracks(hip, KindCombinedDailyReport);
        // Must come before the rows are written, since the leading columns take the subject name
        // from m_kitName.
        setKit(kit);
        // The column names stand once, before the first kit that has a daily report.
        TrackList* list = exportedTrackList(hip);
        // With three kits of which the first has no daily track, the calls below get false, true,
        // false: columnNames stays true past the first kit and turns false after the second.
        const bool hasRows = list && list->hasTrack(TrackIds::DSP_SOLKA_DAILY_STAT);
        writeExportRows(hip, columnNames && hasRows);
        columnNames = columnNames && !hasRows;
    }
    closeExportFile();
}

void SolkaExporter::writeStatisticsCsv()
{
    if (!m_measurement)
        return;
    // The kit exports that would make the folder run at the same time: it is made here too.
    if (!openExportFileIn(exportFolderName(), QStringLiteral("statistics.csv")))
        return;
    const QString dateTimeFormat = m_helper.getDateTimeFormat();
    writeText(QStringLiteral("Measurement Statistics:") + m_separator + m_measurement->getLabelText());
    endLine();
    writeText(QStringLiteral("Start Time:") + m_separator + m_measurement->getStartTime().toString(dateTimeFormat));
    endLine();
    writeText(QStringLiteral("Stop Time:") + m_separator + m_measurement->getStopTime().toString(dateTimeFormat));
    endLine();
    writeText(QStringLiteral("Kit Name") + m_separator + QStringLiteral("Active Ratio") + m_separator
              + QStringLiteral("HR to Active Ratio") + m_separator + QStringLiteral("Days OK Ratio"));
    endLine();
    const QList<Storable*> kits = m_measurement->getKitList() ? *m_measurement->getKitList() : QList<Storable*>();
    for (Storable* item : kits) {
        auto* kit = qobject_cast<SolkaKit*>(item);
        // The kit's statistics are looked up on the list of its hip sensor. A kit of another type,
        // without a list or without that track gets no line.
        TrackList* list = kit ? exportedTrackList(kit->getHipSerial()) : nullptr;
        const quint16 id = SolkaKitStatistics::kKitStatisticsTrack;
        Track* track = list && list->hasTrack(id) ? list->getTrack(id) : nullptr;
        if (!track)
            continue;
        const QList<double> values =
            track->getVectorSample(1, nullptr, nullptr, std::numeric_limits<uint>::max(), QList<double>());
        // The line below reads positions 0 to 2, so a shorter list must not get there.
        if (values.size() != 3)
            continue;
        // The three values follow the order of the titles above: active ratio, heart rate to
        // active ratio, days OK ratio.
        writeText(kitName(kit) + m_separator + number(values.at(0)) + m_separator + number(values.at(1))
                  + m_separator + number(values.at(2)));
        endLine();
    }
    closeExportFile();
}

// Gives the folder for the current kind, such as Export_, the label, _ and the start time, then
// /Raw_64Hz. The exports path is joined without a separator, so it has to end with one.
QString SolkaExporter::exportFolderName()
{
    const QString exports = m_helper.getExportsPath();
    if (exports.isEmpty() || !m_measurement)
        return exports; // no session: no folder
    // The label is the user's text: it must not lead out of the exports folder.
    QString folder = exports + QStringLiteral("Export_") + Helper::sanitizeName(m_measurement->getLabelText())
        + QLatin1Char('_') + m_exportStart.toString(m_helper.getDateTimeFilenameFormat());
    switch (m_exportKind) {
    case KindRaw64Hz:
        return folder + QStringLiteral("/Raw_64Hz");
    case KindTwoSeconds:
        return folder + QStringLiteral("/2seconds");
    case KindSixtySeconds:
        return folder + QStringLiteral("/60seconds");
    case KindDailyReport:
    case KindCombinedDailyReport:
        return folder + QStringLiteral("/DailyReport");
    default:
        // Without a kind the run's own folder is the answer, which is where the statistics file
        // belongs.
        return folder;
    }
}

QString SolkaExporter::exportFileName(quint64 deviceSerial, quint16 trackId)
{
    QString name = fileLabel() + QLatin1Char('_') + m_measurement->getStartTimeFileString();
    if (m_kit)
        name += QLatin1Char('_') + m_kitFilePart;
    switch (m_exportKind) {
    case KindRaw64Hz:
        name += QStringLiteral("_raw");
        // Both raw files of a kit lie in the same folder and share label, time and kit part; this
        // ending keeps the second from replacing the first.
        if (m_kit && deviceSerial == m_kit->getHipSerial())
            name += QStringLiteral("_hip");
        else if (m_kit && deviceSerial == m_kit->getBackpackSerial())
            name += QStringLiteral("_backpack");
        break;
    case KindTwoSeconds:
        name += QStringLiteral("_2s");
        break;
    case KindSixtySeconds:
        name += QStringLiteral("_60s");
        break;
    case KindDailyReport:
        name += QStringLiteral("_daily");
        break;
    case KindCombinedDailyReport:
        name += QStringLiteral("_daily_all");
        break;
    default:
        break;
    }
    // Track number 0 stands for a file that is not about a single track.
    if (trackId != 0)
        name += QLatin1Char('_') + Track::getTypeInfo(trackId).shortName;
    return safeFileName(name);
}

void SolkaExporter::writeExportHeader(quint64, const QString& title)
{
    const Helper& helper = m_helper;
    const QString dateTimeFormat = helper.getDateTimeFormat();
    // The line end is a parameter because some lines carry a space before it; programs that read
    // these files may depend on the exact text.
    const auto line = [this](const QString& name, const QString& value, const char* end) {
        writeText(name + m_separator + value + QLatin1String(end));
    };
    line(helper.nameHostSoftware() + QStringLiteral(" Export: "), title, "\r\n");
    line(QStringLiteral("Program Version:"), helper.buildDateHostSoftware(), " \r\n");
    line(QStringLiteral("Measurement Name:"), m_measurement->getLabelText(), "\r\n");
    line(QStringLiteral("Start Time:"), m_measurement->getStartTime().toString(dateTimeFormat), "\r\n");
    line(QStringLiteral("Stop Time:"), m_measurement->getStopTime().toString(dateTimeFormat), "\r\n");
    // Without a kit the header goes from the stop time straight to the closing line.
    if (m_kit) {
        line(QStringLiteral("Processor Version:"), number(m_kit->getValue(kSolkaProcessorId)), " \r\n");
        line(QStringLiteral("Kit Name:"), m_kitName, " \r\n");
        // A map without a value entry gives 0 here, as an invalid QVariant converts to 0.
        line(QStringLiteral("Resting Heart Rate: [bpm]"),
             number(m_kit->getRestingHeartRate().value(QStringLiteral("value")).toDouble()), "\r\n");
        line(QStringLiteral("Maximum Heart Rate [bpm]:"),
             number(m_kit->getMaxHeartRate().value(QStringLiteral("value")).toDouble()), "\r\n");
        line(QStringLiteral("Resting Energy Expenditure [kJ/min]:"), number(m_kit->getREE()), "\r\n");
    }
    endLine();
}

void SolkaExporter::determineSampleRange()
{
    // Must run first: the switch then replaces the start of the range and leaves the rest as the
    // base found it.
    CsvExporter::determineSampleRange();
    switch (m_exportKind) {
    case KindTwoSeconds:
        // The start equals the step of this kind, so the rows fall on whole periods: 128, 256, 384
        // and so on.
        m_rangeFirst = kTwoSeconds;
        break;
    case KindSixtySeconds:
        m_rangeFirst = kOneMinute;
        break;
    default:
        m_rangeFirst = 0;
        break;
    }
}

void SolkaExporter::writeLeadingColumnNames()
{
    // The same test stands in writeLeadingColumns; change both together, or titles and values no
    // longer line up.
    if (m_exportKind != KindDailyReport && m_exportKind != KindCombinedDailyReport)
        return;
    writeText(QStringLiteral("Measurement Name "));
    writeSeparator();
    writeText(QStringLiteral("Subject Name "));
    writeSeparator();
}

void SolkaExporter::writeLeadingColumns()
{
    if (m_exportKind != KindDailyReport && m_exportKind != KindCombinedDailyReport)
        return;
    writeText(m_measurement->getLabelText());
    writeSeparator();
    if (m_kit) {
        // The name stored by setKit, so in the combined file each row names the kit being written.
        writeText(m_kitName);
        writeSeparator();
    }
}
