/*
 * Writes one run of a kit as several files through the base exporter, with numbers and times
 * shifted to the run. prepareExportedDevices must come first: it chooses the devices and copies
 * the run's attributes into members. exportMeasurement then passes each chosen device to the base
 * class, and the overrides build names, header, sample numbers and times from those stored values.
 */
#include "taloexporter.h"

#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "talokit.h"
#include "track.h"
#include "tracklist.h"

#include <QTime>

namespace {

constexpr quint16 kRawAccelerationX = 272;
constexpr quint16 kUserTagOne = 2049;

} // namespace

TaloExporter::TaloExporter(Measurement* measurement, const Helper& helper, NotificationHub* notifications,
                            QObject* parent)
    : CsvExporter(measurement, helper, notifications, parent)
{
}

TaloExporter::~TaloExporter()
{
    // Ends the run while this object's members and overrides still exist; in the base destructor
    // both would be gone.
    finishRun();
}

// The X axis stands for the whole raw signal. Serial 0 means no sensor and is not looked up.
bool TaloExporter::hasRawData(quint64 serial) const
{
    TrackList* list = serial != 0 ? exportedTrackList(serial) : nullptr;
    Track* track = list && list->hasTrack(kRawAccelerationX) ? list->getTrack(kRawAccelerationX) : nullptr;
    return track && track->getNumberOfSamples() > 0;
}

// Starts from an empty device list on each call, so a kit that is refused leaves nothing of the
// previous one to export.
int TaloExporter::prepareExportedDevices(MeasurementKit* kit)
{
    m_exportedDevices.clear();
    m_kit = qobject_cast<TaloKit*>(kit);
    if (!m_kit) {
        qCWarning(vnData) << "TaloExporter: No valid TaloKit to export, aborting...";
        return 0;
    }
    for (quint64 serial : { m_kit->getLeftSerial(), m_kit->getRightSerial() }) {
        if (hasRawData(serial))
            m_exportedDevices.append(serial);
    }
    // The kit's id is added without a check for data, so a valid kit gives one to three files.
    m_exportedDevices.append(m_kit->getKitId());

    const auto attribute = [this](int key, const QVariant& fallback) {
        return m_measurement->getAttribute(QString::number(key), fallback);
    };
    m_runNumber = attribute(Measurement::ATTR_TALO_RUN_NUMBER, 0).toString();
    m_runStart = attribute(Measurement::ATTR_TALO_RUN_START_TIME, QVariant()).toDateTime();
    // Without a stored start the run begins with the measurement, which makes the offset below 0.
    if (!m_runStart.isValid())
        m_runStart = m_measurement->getStartTime();
    // Positive when the run began later: a start at 10:00:00 and a run at 10:00:05 give 5000.
    m_runOffsetMs = m_measurement->getStartTime().msecsTo(m_runStart);
    m_runStartText = m_runStart.toString(m_helper.getDateTimeFormat());
    m_runDescription = attribute(Measurement::ATTR_TALO_RUN_DESCRIPTION, QString()).toString();
    if (m_runDescription.isEmpty())
        m_runDescription = QStringLiteral("(no description)");

    // The run's tags lie on the kit's own list; rows count from the first of them.
    TrackList* kitTracks = exportedTrackList(m_kit->getKitId());
    Track* tags = kitTracks && kitTracks->hasTrack(kUserTagOne) ? kitTracks->getTrack(kUserTagOne) : nullptr;
    m_hasFirstTag = tags && tags->getNumberOfSamples() > 0;
    m_firstTag = m_hasFirstTag ? tags->getMinSampleNumber() : 0;
    return m_exportedDevices.size();
}

bool TaloExporter::exportMeasurement(quint64 kitId)
{
    if (m_kit && m_kit->getKitId() != kitId) {
        qCWarning(vnData) << "TaloExporter: Please call prepareExportedDevices before! aborting...";
        return false;
    }
    bool ok = true;
    // Each device is exported even if an earlier one failed, because the call stands before && ok.
    for (quint64 serial : qAsConst(m_exportedDevices))
        ok = CsvExporter::exportMeasurement(serial) && ok;
    return ok;
}

// Reads m_kit without a check; both callers test it first.
QString TaloExporter::runName() const
{
    return m_kit->getLabel() + QStringLiteral("_Run") + m_runNumber + QLatin1Char('_') + m_runStartText;
}

QString TaloExporter::exportFolderName()
{
    const QString exports = m_helper.getExportsPath();
    if (exports.isEmpty() || !m_kit)
        return exports; // no session: no folder
    // Only the new part is sanitized, as the separators in the exports path must stay.
    return exports + Helper::sanitizeName(QStringLiteral("Export_") + runName());
}

QString TaloExporter::exportFileName(quint64 deviceSerial, quint16 trackId)
{
    if (!m_kit)
        return QStringLiteral("NoKit");
    QString name = runName();
    // The kit's own file matches neither serial and goes without an ending, which tells it from
    // the two sensor files.
    if (deviceSerial == m_kit->getLeftSerial())
        name += QStringLiteral("_Left");
    else if (deviceSerial == m_kit->getRightSerial())
        name += QStringLiteral("_Right");
    // Files of single tracks are told apart by the track, as the general files are.
    if (trackId != 0)
        name += QLatin1Char('_') + Track::getTypeInfo(trackId).shortName;
    return safeFileName(name);
}

void TaloExporter::writeExportHeader(quint64, const QString&)
{
    writeProgramLines();
    writeText(QStringLiteral("Athlete:") + m_separator + m_measurement->getLabelText());
    endLine();
    writeText(QStringLiteral("Date:") + m_separator
              + m_measurement->getStartTime().toString(m_helper.getDateTimeFormat()));
    endLine();
    const quint64 left = m_kit ? m_kit->getLeftSerial() : 0;
    const quint64 right = m_kit ? m_kit->getRightSerial() : 0;
    writeText(QStringLiteral("Sensors (L/R):") + m_separator + QLatin1Char('(') + Helper::toHex(left)
              + QLatin1Char('/') + Helper::toHex(right) + QLatin1Char(')'));
    endLine();
    writeText(QStringLiteral("Sampling rate:") + m_separator + QString::number(m_samplingRate) + QStringLiteral("Hz"));
    endLine();
    writeText(QStringLiteral("Run Description:") + m_separator + m_runDescription);
    endLine();
    writeDashLine();
}

void TaloExporter::writeMapValue(quint16, const QVariantMap& value)
{
    QString text = value.value(QStringLiteral("text")).toString();
    bool number = false;
    // Only the success flag matters here: the text 3 becomes Split 3, while Start or an empty text
    // is written as it is.
    text.toLongLong(&number);
    if (number)
        text = QStringLiteral("Split ") + text;
    writeQuotedText(text);
}

qint64 TaloExporter::adjustSampleNumber(quint32 sampleNumber)
{
    // Both numbers are widened to signed 64 bits before subtracting: with the first tag at 1000,
    // sample 900 gives -100, where unsigned 32-bit numbers would wrap round.
    return m_hasFirstTag ? qint64(sampleNumber) - qint64(m_firstTag) : qint64(sampleNumber);
}

// Multiplies before dividing, to keep the milliseconds: at 100 Hz, sample 350 is 3500 ms, and a
// run offset of 5000 makes that -1500.
QString TaloExporter::sampleTimeText(quint32 sampleNumber)
{
    if (!m_runStart.isValid())
        return CsvExporter::sampleTimeText(sampleNumber);
    // The run's distance from the measurement's start is taken once, not a date-time per row.
    const qint64 elapsed = qint64(sampleNumber) * 1000 / m_samplingRate - m_runOffsetMs;
    // A day and more wraps as a time of day does.
    const QString text = QTime(0, 0).addMSecs(int(qAbs(elapsed) % 86400000)).toString(m_timeFormat);
    // QTime holds no negative times, so the text is made from the absolute value and the sign is
    // put in front.
    return elapsed < 0 ? QLatin1Char('-') + text : text;
}
