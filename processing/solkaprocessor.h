#pragma once
// The SOLKA edition's processor: works through the kits of a measurement, each on the pool (at
// most as many at once as the processor has permits), runs each kit's analyses in a fixed order
// with its sensors' track lists locked, and moves each kit to processed, or back to uploaded when
// its run was aborted.
#include "countskernel.h"
#include "kernelprocessor.h"
#include "stepkernel.h"

#include <memory>

class SolkaActivity;
class SolkaHeartRate;
class SolkaKit;
class TrackList;

class SolkaProcessor : public KernelProcessor
{
    Q_OBJECT
public:
    static constexpr int kProcessorId = 1536;

    explicit SolkaProcessor(int permits = kDefaultPermits);
    ~SolkaProcessor() override;

    // The kernel tables of the activity counts and of the step detection, shared by every processor.
    static CountsKernelHandle* countsKernel();
    static StepKernelHandle* stepKernel();

public Q_SLOTS:
    QString name() const override;
    QString shortName() const override;
    // Every kit of the measurement that needs it (every kit when forced), each on the pool.
    void scheduleProcessKit(bool forceProcess) override;
    // The kit of that id (hexadecimal), in the calling thread.
    void startProcessKit(bool forceProcess, QString kitString) override;
    bool calcAccVecMag(quint64 serial, Kit* kit) override;

protected:
    // The groups of analyses work on the processor's measurement, tracks and steps.
    friend class SolkaActivity;
    friend class SolkaHeartRate;

    // The run of one kit; true when it was not aborted.
    virtual bool processKit(SolkaKit* kit);

    // Whether the counts and steps come from the sensor's target tracks: when the hip has no raw
    // acceleration, or when the setting prefers them.
    bool usesTargetValues(TrackList* hip) const;
    // The hip's air pressure, median-filtered (543) and then averaged (544).
    void filterPressure(quint64 hipSerial);

    // ---- the kit's analyses, each true when it computed its result ---------------------------
    // Activity counts and steps.
    virtual bool calcBackpackCounts(SolkaKit* kit, bool useTarget);
    virtual bool calcHipCounts(SolkaKit* kit, bool useTarget);
    virtual bool calcHipVecMagAndSteps(SolkaKit* kit, bool useTarget);
    // Heart rate.
    virtual bool calcHrAverage2s(quint64 hipSerial);
    virtual bool interpolateHeartRate(quint64 hipSerial);
    virtual bool calcRelativeHeartRate(SolkaKit* kit);
    virtual bool calcRestingHeartRate(SolkaKit* kit);
    virtual bool calcHrZones(quint64 hipSerial, SolkaKit* kit);
    virtual bool calcHeartRateVariability(SolkaKit* kit);
    // Height.
    virtual bool calcAboveSeaLevel(SolkaKit* kit);
    virtual bool calcHeightDifferenceWalked(SolkaKit* kit);
    // Speed, activity classes and energy.
    virtual bool calcSpeed(SolkaKit* kit);
    virtual bool calcRestingEnergyExpenditure(SolkaKit* kit);
    virtual bool calcClass2s(SolkaKit* kit);
    virtual bool calcClass60s(SolkaKit* kit, quint16 countsTrackId);
    // Minutes and days.
    virtual bool calcOneMinuteAverages(SolkaKit* kit, bool useTarget);
    virtual bool calcMinutesPerActivityClass(SolkaKit* kit);
    virtual bool calcDayChange(quint64 hipSerial);
    virtual bool calcDailyStats(SolkaKit* kit);

private:
    SolkaKit* kitOf(quint64 kitId) const;
    bool needsRun(SolkaKit* kit, bool forceProcess) const;
    void addKitSteps(SolkaKit* kit, quint64 hipSerial, quint64 backpackSerial, bool useTarget);
    void runBackpack(SolkaKit* kit, TrackList* backpack, TrackList* hip, bool useTarget);
    void runHip(SolkaKit* kit, TrackList* hip, bool useTarget);
    // The track list of the kit's hip sensor; null when the measurement holds none.
    TrackList* hipListOf(SolkaKit* kit) const;
    // An analysis that is not available yet: logs what it misses.
    bool notAvailable(const char* analysis, SolkaKit* kit) const;
    // One kit less pending; the last one saves the measurement and ends the processing.
    void endKit();

    std::unique_ptr<SolkaActivity> m_activity;
    std::unique_ptr<SolkaHeartRate> m_heartRate;
};
