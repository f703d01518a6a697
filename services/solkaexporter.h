#pragma once
// Exports the recordings of SOLKA kits: per-kit files, the statistics file and the daily report.
#include "csvexporter.h"

class SolkaKit;

class SolkaExporter : public CsvExporter
{
    Q_OBJECT
public:
    SolkaExporter(Measurement* measurement, QObject* parent);

    void setKit(MeasurementKit* kit) override;
    void setStartTime(const QDateTime& time) override;
    void writeStatisticsCsv() override;
    void exportDailyStatisticsAll() override;

    SolkaKit* getKit() const { return m_kit; }
    QDateTime getStartTime() const { return m_startTime; }

private:
    SolkaKit* m_kit = nullptr;
    QDateTime m_startTime;
};
