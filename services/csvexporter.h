#pragma once
// Writes a device's tracks of a measurement as CSV files under the session's exports folder: a
// header block, a line of column names and a row per sample number (or grid point), in blocks of
// sample numbers whose chunks are released again after each block. The edition exporters derive
// from it and change the header, the names and a few row details.
#include "exporter.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <memory>
#include <vector>

class Helper;
class NotificationHub;
class QFile;
class Track;
class TrackCursor;
class TrackList;

class CsvExporter : public Exporter
{
    Q_OBJECT
public:
    // Reads its settings and the session's paths through the helper, and tells the screens that it
    // exports through the notifications (none: not told).
    CsvExporter(Measurement* measurement, const Helper& helper, NotificationHub* notifications, QObject* parent);
    ~CsvExporter() override;

    // Writes the files the settings ask for (one per track and/or one with every track) and emits
    // exportDone once at the end; true when every file that was to be written was written.
    bool exportMeasurement(quint64 deviceSerial) override;

    // Sample numbers handled per block (100000).
    void setBlockSize(quint32 size) { m_blockSize = qMax<quint32>(size, 1); }
    // Distance of grid rows (row mode 1).
    void setStep(quint16 step) { m_step = qMax<quint16>(step, 1); }

protected:
    // A yes/no setting read through the helper.
    bool setting(const char* key) const;
    // The measurement's name as file names begin with it: its label, else its id.
    QString fileLabel() const;
    // The name made safe for a file: no blanks, nothing outside letters, digits, "_" and "-", and
    // no "-" in front, which tools would take for an option.
    static QString safeFileName(const QString& name);

    // File name without folder and suffix; trackId 0 names the file of all tracks.
    virtual QString exportFileName(quint64 deviceSerial, quint16 trackId);
    virtual QString exportFolderName();
    virtual void writeExportHeader(quint64 deviceSerial, const QString& title);
    virtual void writeMapValue(quint16 trackId, const QVariantMap& value);
    virtual QDateTime adjustSampleTime(const QDateTime& time);
    // Signed, so that an edition may write numbers before its own zero.
    virtual qint64 adjustSampleNumber(quint32 sampleNumber);
    // The text of the column "SampleTime" of a row.
    virtual QString sampleTimeText(quint32 sampleNumber);
    virtual void determineSampleRange();
    virtual void writeLeadingColumnNames();
    virtual void writeLeadingColumns();

    // Column names and the rows of the tracks prepared for the device.
    void writeExportRows(quint64 deviceSerial, bool withColumnNames);
    bool openExportFile(quint64 deviceSerial, quint16 trackId);
    // Opens the named file in the folder, which is created when missing.
    bool openExportFileIn(const QString& folder, const QString& fileName);
    // False when the file could not be written in full.
    bool closeExportFile();
    bool prepareExportTracks(quint64 deviceSerial);
    void writeExportColumnNames();
    // A whole number (zero-padded with fixed width) and the separator.
    void writeInteger(qint64 value);
    void writeValue(double value, const QString& text);
    void writeQuotedText(const QString& text);
    // Appends text (and nothing else) to the open file.
    void writeText(const QString& text);
    void writeSeparator() { m_out.append(m_separatorUtf8); }
    void endLine() { m_out.append("\r\n", 2); }
    // "--------------------------"
    void writeDashLine();
    // The start of the export header common to the editions: dashes, program and revision, dashes.
    void writeProgramLines();
    // The rates of the file about to be written, of the device's tracks the selection leaves in:
    // the one their sample numbers count at (m_samplingRate), and the one they were recorded at.
    quint16 takeFileRates(quint64 deviceSerial);

    QList<Track*> m_tracks;
    TrackList* m_trackList = nullptr;
    QVector<quint32> m_rowSampleNumbers;
    int m_trackCount = 0;
    quint32 m_rangeFirst = 0;
    quint32 m_rangeLast = 0;
    quint16 m_step = 1;
    const Helper& m_helper;
    NotificationHub* m_notifications = nullptr;
    quint16 m_samplingRate = 1;
    quint32 m_blockSize = 100000;
    QString m_separator;
    bool m_fixedWidth = false;
    quint8 m_fieldWidth = 12;
    quint8 m_decimals = 4;
    bool m_singleFile = true;
    bool m_separateFiles = false;
    bool m_sampleNrColumn = true;
    bool m_sampleTimeColumn = false;
    bool m_secondColumn = true;
    bool m_dateColumn = true;
    bool m_emptyLines = true;
    bool m_stringValues = true;
    // Read once per file, not per row: the measurement's start and the format of "SampleTime".
    QDateTime m_startTime;
    QString m_timeFormat;

private:
    // One file per track of the device that the selection leaves in.
    bool exportPerTrack(quint64 deviceSerial, const QList<quint32>& selection);
    // The file of every track the selection leaves in, or one such file per sample clock when the
    // tracks count their samples at different rates.
    bool exportCombined(quint64 deviceSerial, const QList<quint32>& selection);
    bool writeCombinedFile(quint64 deviceSerial);
    // The ids of the tracks the selection leaves in, by the rate their sample numbers count at.
    QMap<quint16, QList<quint32>> selectedTracksByClock(quint64 deviceSerial, const QList<quint32>& selection) const;
    void collectGridSampleNumbers(qint64 blockStart, qint64 blockEnd);
    void collectTrackSampleNumbers(const std::vector<std::unique_ptr<TrackCursor>>& cursors);
    void writeRow(quint32 sampleNumber, const std::vector<std::unique_ptr<TrackCursor>>& cursors);
    // Hands the buffered text to the file once enough has gathered (always with force).
    void flushOutput(bool force);
    const QByteArray& dateText(qint64 second);

    std::unique_ptr<QFile> m_file;
    // Appended to the name of a combined file written per sample clock ("_20Hz").
    QString m_fileSuffix;
    QByteArray m_out;
    QByteArray m_separatorUtf8;
    bool m_writeFailed = false;
    bool m_offsetSampleNumbers = false;
    QString m_dateTimeFormat;
    qint64 m_cachedSecond = -1;
    QByteArray m_cachedDate;
};
