#pragma once
// The activity classes of a SOLKA hip sensor: every point of the 2 s grid classified from counts,
// steps, backpack counts and relative heart rate, and every minute of those points classified anew,
// with its activity-dependent and total energy expenditure; minutes inside the kit's sport tags
// count as sport.
#include <QList>
#include <QPair>
#include <QtGlobal>

class Kit;
class Measurement;
class Processor;

class SolkaActivityClasses
{
public:
    // The 2 s grid in sample numbers, and the grid points of a whole minute.
    static constexpr quint32 kGridStep = 128;
    static constexpr int kPointsPerMinute = 30;
    static constexpr int kClassCount = 9;
    static constexpr int kSportClass = 7;
    // The measurement's own user tags.
    static constexpr quint16 kUserTagTrack = 2049;

    // An inclusive range of sample numbers.
    using Interval = QPair<quint32, quint32>;

    // What a minute collects of its grid points.
    struct MinuteTally
    {
        int histogram[kClassCount] = {};
        double heartRateSum = 0.0;
        int heartRateCount = 0;
        double countsSum = 0.0;
        int points = 0;

        // A class outside 0..8 counts as a point of no class; a relative heart rate only above 0,
        // counts only when they are a number.
        void add(int activityClass, double counts, double relativeHeartRate);
    };
    struct Minute
    {
        int activityClass = 0;
        double energy = 0.0;
        double total = 0.0;
    };

    explicit SolkaActivityClasses(Processor& processor)
        : m_processor(processor)
    {
    }

    // The recording's length in sample numbers: its whole seconds times 64; negative when it stops
    // before it starts.
    static qint64 recordingLength(const Measurement* measurement);
    // The class of a 2 s point: counts, backpack counts, step rate (per second), relative heart rate.
    static int classOfPoint(double counts, double backpackCounts, double stepRate, double relativeHeartRate);
    // The class and energy of a closed minute; previous and beforePrevious are the classes of the two
    // minutes before it.
    static Minute closeMinute(const MinuteTally& tally, int previous, int beforePrevious, bool inSport,
                              double restingEnergy);

    // The sport intervals of the kit: user tags of the measurement that list the kit's id.
    QList<Interval> kitTagIntervals(Kit* kit);

    // False (logged) when the hip has no averaged steps or relevant counts.
    bool calcClass2s(quint64 hipSerial, qint64 recordingLength);
    // False (logged) when the hip lacks the relative heart rate, the counts or the 2 s classes. The
    // progress goes to the kit's energy step.
    bool calcClass60s(Kit* kit, quint64 hipSerial, quint16 countsTrackId, double restingEnergy);

private:
    Processor& m_processor;
};
