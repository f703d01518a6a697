#pragma once
// A SOLKA kit's results condensed per hour and per day on the hip: the day ends and hour ends of
// the recording, the distance and the shares of minutes with counts and with heart rate of each
// hour, a vector of 34 values per day, and the kit's ratios of active time, heart-rate coverage and
// good days.
#include "sensortracks.h"

#include <QDateTime>
#include <QList>

class Kit;
class Processor;

class SolkaDailyStatistics
{
public:
    static constexpr quint16 kHeartRateInterpolatedTrack = 32985;
    // Sample numbers of the sensors' 64 Hz clock in the 10-minute windows of the valid minutes.
    static constexpr uint kValidWindow = 38400;
    static constexpr int kMinutesPerValidWindow = 10;
    // A day is good with more minutes of counts than this.
    static constexpr int kGoodDayMinutes = 100;
    static constexpr int kMinutesPerDay = 1440;
    // The kit statistics are one vector at this sample number.
    static constexpr uint kKitStatisticsSample = 1;

    // Progress goes to the processor's steps of the kit (none for a null kit); hip is the kit's
    // hip sensor's list.
    SolkaDailyStatistics(Processor& processor, Kit* kit, TrackList* hip);

    // The day ends (64 Hz sample number of each day's 23:59:59 and of the stop, valued with the
    // 8-bit day number) and the hour ends (hour index to the sample number of its hh:59:59, 0
    // before the start) of a recording from start to stop. False, and both tracks empty, when it
    // starts and stops on one calendar day or a time is not valid.
    bool dayChange(const QDateTime& start, const QDateTime& stop);
    // The hourly values, the day vectors and the kit statistics; false without the day ends.
    bool dailyStats();
    // Per day end of the grid, 10 minutes for each 10-minute window from the previous day end
    // that holds a value above 0 in the source; written at the day end, as component `component`
    // of a vector destination. False when the source is missing.
    bool countValidMinutesPerDay(const QList<uint>& grid, uint destTrackId, quint16 srcTrackId, quint8 component);
    // Active ratio, heart-rate to active ratio and share of good days from the day vectors.
    static void kitStatistics(TrackList* hip);

private:
    // Distance, share of minutes with counts and share with heart rate per hour, from the
    // one-minute vectors.
    void hourlyValues();
    void dailyVectors(const QList<uint>& grid);

    Processor& m_processor;
    Kit* m_kit = nullptr;
    SensorTracks m_hip;
};
