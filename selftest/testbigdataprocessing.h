#pragma once
// Case 11: builds a seven-day SOLKA measurement of synthetic 64 Hz samples for the first kit of
// the kit model and leaves its kit marked as uploaded, ready for processing.
#include "testcase.h"

class Measurement;

class TestBigDataProcessing : public TestCase
{
    Q_OBJECT
public:
    // Seven days at the sensors' 64 Hz.
    static constexpr quint32 DefaultSampleCount = 7u * 86400u * 64u;
    // The heart rate comes every 2 s.
    static constexpr quint32 HeartRateSpacing = 128;

    explicit TestBigDataProcessing(TestController* controller);
    bool checkPreconditions() override;
    void run() override;
    int typeId() const override { return TcBigDataSOLKA; }
    // A week of samples is processed.
    qint64 timeLimitMs() const override { return 4 * DefaultTimeLimitMs; }

    // Test seam: fewer samples, of the same signal.
    void setSampleCount(quint32 count) { m_sampleCount = count; }
    Measurement* measurement() const { return m_measurement; }

public Q_SLOTS:
    void checkResult();

private:
    Measurement* m_measurement = nullptr;
    quint32 m_sampleCount = DefaultSampleCount;
};
