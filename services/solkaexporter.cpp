#include "solkaexporter.h"

#include "logcategories.h"
#include "solkakit.h"

SolkaExporter::SolkaExporter(Measurement* measurement, QObject* parent)
    : CsvExporter(measurement, parent)
{
}

void SolkaExporter::setKit(MeasurementKit* kit)
{
    m_kit = qobject_cast<SolkaKit*>(kit);
}

void SolkaExporter::setStartTime(const QDateTime& time)
{
    m_startTime = time;
}

void SolkaExporter::writeStatisticsCsv()
{
    qCWarning(vnData) << "SOLKA statistics export is not available in this build.";
}

void SolkaExporter::exportDailyStatisticsAll()
{
    qCWarning(vnData) << "SOLKA daily report export is not available in this build.";
}
