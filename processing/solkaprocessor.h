#pragma once
// The SOLKA edition's processor: works through the kits of a measurement, each on the pool (at
// most as many at once as the processor has permits), and moves each kit to processed, or back
// to uploaded when its run failed or was aborted.
#include "kernelprocessor.h"

class SolkaKit;

class SolkaProcessor : public KernelProcessor
{
    Q_OBJECT
public:
    static constexpr int kProcessorId = 1536;

    using KernelProcessor::KernelProcessor;
    ~SolkaProcessor() override;

    // Until the kit analyses are built in, a kit run succeeds only when told so.
    void setKitRunsSucceed(bool succeed) { m_kitRunsSucceed = succeed; }

public Q_SLOTS:
    QString name() const override;
    QString shortName() const override;
    // Every kit of the measurement that needs it (every kit when forced), each on the pool.
    void scheduleProcessKit(bool forceProcess) override;
    // The kit of that id (hexadecimal), in the calling thread.
    void startProcessKit(bool forceProcess, QString kitString) override;

protected:
    // The run of one kit; true when it was not aborted.
    virtual bool processKit(SolkaKit* kit);

private:
    SolkaKit* kitOf(quint64 kitId) const;
    bool needsRun(SolkaKit* kit, bool forceProcess) const;
    // One kit less pending; the last one saves the measurement and ends the processing.
    void endKit();

    bool m_kitRunsSucceed = false;
};
