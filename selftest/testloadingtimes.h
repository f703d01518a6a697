#pragma once
// Case 7: how long ten million samples take to build, write and read back as a map, as two
// lists and as raw blocks in a file of the data folder; passes only when everything came back.
#include "testcase.h"

class Helper;

class TestLoadingTimes : public TestCase
{
    Q_OBJECT
public:
    static constexpr int DefaultSampleCount = 10000000;
    // Each raw block holds the bytes 0 to 11.
    static constexpr int BlockSize = 12;

    explicit TestLoadingTimes(TestController* controller);
    bool checkPreconditions() override;
    void run() override;
    int typeId() const override { return TcLoadingTimes; }
    // Ten million samples written and read back take long on a slow machine.
    qint64 timeLimitMs() const override { return 4 * DefaultTimeLimitMs; }

    // Test seam: a smaller number of samples.
    void setSampleCount(int count) { m_sampleCount = count; }
    // The file the samples go through, in the helper's data folder.
    static QString testFilePath(const Helper& helper);

public Q_SLOTS:
    void checkResult();

private:
    int m_sampleCount = DefaultSampleCount;
    // What came back different from what was written, one line each.
    QStringList m_faults;
};
