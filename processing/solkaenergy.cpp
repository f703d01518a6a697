/*
 * Turns a wearer's personal values and a minute's averages into energy in kJ per minute, and sorts
 * such an energy into a class. Only the resting figure is stored, in the kit; the other functions
 * depend on their arguments alone.
 */
#include "solkaenergy.h"

#include "logcategories.h"
#include "solkakit.h"

namespace {

constexpr double kJoulePerCalorie = 4.184;
constexpr double kMinutesPerDay = 1440.0;
constexpr double kLowActivity = 2.6;
constexpr double kModerateActivity = 10.5;
constexpr double kIntenseActivity = 26.2;

int personalValue(const QJsonObject& value)
{
    return value.value(QStringLiteral("value")).toInt();
}

}

double SolkaEnergy::restingEnergyExpenditure(bool female, int weightKg, int ageYears, int heightCm)
{
    const double sexTerm = female ? 0.0 : 166.0;
    const double perDay = 9.99 * weightKg + 6.25 * heightCm - 4.92 * ageYears + sexTerm - 161.0;
    // A man of 80 kg, 180 cm and 40 years needs 1732.4 kcal a day, thus about 5.03 kJ per minute.
    return perDay * kJoulePerCalorie / kMinutesPerDay;
}

double SolkaEnergy::storeRestingEnergyExpenditure(SolkaKit* kit)
{
    // Any gender text other than "female", an empty one included, is computed as male.
    const bool female = kit->getKitAttribute(SolkaKit::ATTR_GENDER).toString() == QLatin1String("female");
    const int weight = personalValue(kit->getWeight());
    const int age = personalValue(kit->getAge());
    const int height = personalValue(kit->getHeight());
    const double ree = restingEnergyExpenditure(female, weight, age, height);
    kit->setKitAttribute(SolkaKit::ATTR_REE, QString::number(ree, 'g', 6));
    qCDebug(vnDsp) << "Resting EnergyExpenditure [kJ/min]: " << ree << " weight: " << weight << " age: " << age
                   << " size: " << height << " gender (1=male) : " << (female ? 0 : 1);
    return ree;
}

// The result can be negative: class 0 with heart rate and counts both 0 gives -4.7964.
double SolkaEnergy::activityEnergy(int activityClass, double meanRelativeHeartRate, double countsPerMinute)
{
    const double m = meanRelativeHeartRate;
    const double c = countsPerMinute;
    switch (activityClass) {
    case 0:
        return 0.484 * m + 0.001 * c - 4.7964;
    case 2:
        return 0.5859 * m - 5.1508;
    case 3:
        return 0.781 * m - 15.9337;
    case 4:
        return 0.0023 * c + 0.4485 * m - 1.5166;
    case 6:
        return 0.7542 * m - 8.78;
    default:
        return 0.0;
    }
}

int SolkaEnergy::energyClass(double energy)
{
    // Written as a negation so that NaN also ends in class 0. The limits themselves fall as 2.6 to
    // 1, 10.5 to 1 and 26.2 to 5.
    if (!(energy >= kLowActivity))
        return 0;
    if (energy > kIntenseActivity)
        return 8;
    return energy > kModerateActivity ? 5 : 1;
}
