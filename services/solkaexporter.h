#pragma once
// Exports the processed data of SOLKA kits into one folder per export run: per kit the raw 64 Hz
// data of the hip and backpack sensors, the 2 s and 60 s data and the daily report, each in a
// sub-folder of its own; besides, the daily reports of all kits in one file and a statistics file
// with one line per kit.
#include "csvexporter.h"

class SolkaKit;

class SolkaExporter : public CsvExporter
{
    Q_OBJECT
public:
    // The file being written; the kind names its sub-folder and the end of its name.
    enum ExportKind {
        KindUnset = -1,
        KindRaw64Hz = 0,
        KindTwoSeconds = 1,
        KindSixtySeconds = 2,
        KindDailyReport = 3,
        KindCombinedDailyReport = 4
    };

    SolkaExporter(Measurement* measurement, const Helper& helper, NotificationHub* notifications, QObject* parent);
    ~SolkaExporter() override;

    // Null (and no kit part in the file names) for a kit that is no SOLKA kit.
    void setKit(MeasurementKit* kit) override;
    // When the export run began: every writer of one run names the same folder.
    void setStartTime(const QDateTime& time) override;
    // The files of the kit that the SOLKA export settings choose; true when each was written.
    bool exportMeasurement(quint64 hipSerial) override;
    // The daily report of every kit of the measurement in one file.
    void exportDailyStatisticsAll() override;
    // "statistics.csv" in the run's folder: one line per kit with complete kit statistics.
    void writeStatisticsCsv() override;

    SolkaKit* getKit() const { return m_kit; }
    QDateTime getStartTime() const { return m_exportStart; }

protected:
    QString exportFileName(quint64 deviceSerial, quint16 trackId) override;
    QString exportFolderName() override;
    void writeExportHeader(quint64 deviceSerial, const QString& title) override;
    void determineSampleRange() override;
    void writeLeadingColumnNames() override;
    void writeLeadingColumns() override;

private:
    struct FileKind;
    // One file of the kit: the kind's rows and look-ups, the tracks of the serial it chooses.
    bool exportFile(quint64 serial, const FileKind& kind);
    void selectTracks(quint64 serial, ExportKind kind);

    int m_exportKind = KindUnset;
    SolkaKit* m_kit = nullptr;
    bool m_export64Hz = false;
    bool m_export2s = true;
    bool m_export60s = true;
    bool m_exportDaily = true;
    QDateTime m_exportStart;
    // Taken when the kit is set, in the driver's thread, where the measurement's kits live. The
    // file part is the name, and the kit id when another kit of the measurement would give the
    // same file names.
    QString m_kitName;
    QString m_kitFilePart;
};
