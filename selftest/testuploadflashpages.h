#pragma once
// Case 2: bulk flash-page reads, with and without the sensor's communication test mode.
#include "testcase.h"

class TestUploadFlashPages : public TestCase
{
    Q_OBJECT
public:
    // The page requests of part 2, each of this many pages, one page further each time.
    static constexpr int Repetitions = 100;
    static constexpr int PagesAfterStart = 10;
    // Measurement the pages are read into; no such measurement exists, only the counts matter.
    static constexpr quint64 MeasurementId = 123;

    explicit TestUploadFlashPages(TestController* controller);
    bool checkPreconditions() override;
    void run() override;
    int typeId() const override { return TcUploadFlashPages; }

public Q_SLOTS:
    void checkResultPart2();
    void Part2();
    // Switches the state refresh back on at every end, then ends as every case does.
    void testEnd() override;
};
