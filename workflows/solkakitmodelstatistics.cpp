// The statistics operations of the SOLKA kit model: the kit of the id, then the statistics.
#include "solkakitmodel.h"

#include "helper.h"
#include "solkakit.h"
#include "solkakitstatistics.h"

namespace {

// Null for a null kit or one of another class; the statistics take null and answer with defaults
// or empty results.
const SolkaKit* solkaKit(const Kit* kit)
{
    return qobject_cast<const SolkaKit*>(kit);
}

}

// Shared path of the six personal getters below: id text to kit, kit to value. An unknown id
// arrives as a null kit. The template is defined in this source, so its uses have to stay here
// too.
template <typename Value>
Value SolkaKitModel::ofKit(const QString& kitId, Value (*personalValue)(const SolkaKit*)) const
{
    return personalValue(solkaKit(kitOfText(kitId)));
}

QJsonObject SolkaKitModel::getAge(QString kitID) const { return ofKit(kitID, &SolkaKitStatistics::age); }
QJsonObject SolkaKitModel::getHeight(QString kitID) const { return ofKit(kitID, &SolkaKitStatistics::height); }
QJsonObject SolkaKitModel::getWeight(QString kitID) const { return ofKit(kitID, &SolkaKitStatistics::weight); }
QJsonObject SolkaKitModel::getRestingHR(QString kitID) const
{
    return ofKit(kitID, &SolkaKitStatistics::restingHeartRate);
}
QJsonObject SolkaKitModel::getMaxHR(QString kitID) const { return ofKit(kitID, &SolkaKitStatistics::maxHeartRate); }
double SolkaKitModel::getREE(QString kitID) const
{
    return ofKit(kitID, &SolkaKitStatistics::restingEnergyExpenditure);
}

// The kit comes from the model's list, the tracks from the measurement passed in.
QJsonObject SolkaKitModel::getActivitiesSummary(Measurement* measurement, QString kitID) const
{
    return SolkaKitStatistics(measurement).activitiesSummary(solkaKit(kitOfText(kitID)));
}

QJsonObject SolkaKitModel::getDistanceHours(Measurement* measurement, QString deviceSerialString, int dayNumber) const
{
    return SolkaKitStatistics(measurement).distanceHours(Helper::hexToQuint64(deviceSerialString), dayNumber);
}

QJsonObject SolkaKitModel::getHrHistogram(Measurement* measurement, QString deviceSerialString, uint from,
                                          uint to) const
{
    return SolkaKitStatistics(measurement).hrHistogram(Helper::hexToQuint64(deviceSerialString), from, to);
}

QStringList SolkaKitModel::getHrHistogramCategories() const
{
    return SolkaKitStatistics::hrHistogramCategories();
}

QJsonObject SolkaKitModel::getHrZonesHistogram(Measurement* measurement, QString kitID, uint from, uint to) const
{
    bool ok = false;
    // The kit is looked up in the measurement, not in the model's list. Text that is no id gives
    // an empty object instead of a search for whatever number the conversion left.
    const quint64 kitId = Helper::hexToQuint64(kitID, &ok);
    return ok ? SolkaKitStatistics(measurement).hrZonesHistogram(kitId, from, to) : QJsonObject();
}

QStringList SolkaKitModel::getKitStatistics(const Kit* kit) const
{
    // Uses the model's own measurement, as data() has none to pass; a null measurement or kit
    // gives the three dashes.
    return SolkaKitStatistics(m_measurement).kitStats(solkaKit(kit));
}
