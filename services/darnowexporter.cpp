/*
 * Exports a device's bed sensor tracks as CSV with a header of its own. The track choice is
 * settled first, then the base class writes the files and calls back into writeExportHeader.
 */
#include "darnowexporter.h"

#include "helper.h"
#include "measurement.h"

DarnowExporter::DarnowExporter(Measurement* measurement, const Helper& helper, NotificationHub* notifications,
                                QObject* parent)
    : CsvExporter(measurement, helper, notifications, parent)
{
    setRowMode(0);
}

DarnowExporter::~DarnowExporter()
{
    // Called here because virtual calls made from the base destructor would no longer reach this
    // class's overrides.
    finishRun();
}

bool DarnowExporter::exportMeasurement(quint64 deviceSerial)
{
    collectDeviceTracks(deviceSerial);
    TrackList* list = exportedTrackList(deviceSerial);
    // Force Mean, Irrelevant Movements, Relevant Movements.
    const int excluded = m_excludedTracks.size();
    // The size of m_excludedTracks is taken before these calls, as its change is the only sign
    // that a track was found.
    for (quint16 trackId : { quint16(1798), quint16(1821), quint16(1820) })
        includeTrackIfData(list, trackId);
    // Only a notice: the export still runs, and the result comes from the base class alone.
    if (m_excludedTracks.size() == excluded)
        emit exportNoted(tr("The recording holds none of the bed sensor's tracks (sensor %1): its file has the "
                            "header only.").arg(Helper::toHex(deviceSerial)));
    return CsvExporter::exportMeasurement(deviceSerial);
}

void DarnowExporter::writeExportHeader(quint64, const QString& title)
{
    const Helper& helper = m_helper;
    const QString format = helper.getDateTimeFormat();
    writeText(helper.nameHostSoftware() + QStringLiteral(" Export: ") + m_separator + title);
    endLine();
    writeText(QStringLiteral("Program Version:") + m_separator + helper.buildDateHostSoftware() + QLatin1Char(' '));
    endLine();
    writeText(QStringLiteral("Measurement Name:") + m_separator + m_measurement->getLabelText());
    endLine();
    writeText(QStringLiteral("Start Time:") + m_separator + m_measurement->getStartTime().toString(format));
    endLine();
    writeText(QStringLiteral("Stop Time:") + m_separator + m_measurement->getStopTime().toString(format));
    endLine();
    endLine();
}
