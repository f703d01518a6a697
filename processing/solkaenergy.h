#pragma once
// Energy expenditure of a SOLKA wearer in kJ per minute: at rest from the wearer's values, and per
// minute from the activity class, the mean relative heart rate and the counts.
#include <QtGlobal>

class SolkaKit;

class SolkaEnergy
{
public:
    // Kilocalories per day at rest (Mifflin-St Jeor) turned into kJ per minute.
    static double restingEnergyExpenditure(bool female, int weightKg, int ageYears, int heightCm);
    // Reads the kit's gender, weight, age and height, stores the result in the kit as text and
    // returns it.
    static double storeRestingEnergyExpenditure(SolkaKit* kit);

    // The activity-dependent expenditure of a minute of that activity class (0, 2, 3, 4 or 6; 0.0
    // for any other) at a mean relative heart rate and counts per minute, before any floor.
    static double activityEnergy(int activityClass, double meanRelativeHeartRate, double countsPerMinute);
    // The class of an inactive minute by its expenditure: 0 below 2.6, then 1, 5 above 10.5, 8
    // above 26.2.
    static int energyClass(double energy);
};
