#pragma once
// Case 1: a sensor that records must refuse a second start of recording.
#include "testcase.h"

class TestMultipleRecords : public TestCase
{
    Q_OBJECT
public:
    explicit TestMultipleRecords(TestController* controller);
    bool checkPreconditions() override;
    void run() override;
    int typeId() const override { return TcTestMultipleRecords; }

public Q_SLOTS:
    void Part2();
    void Part3();
    void Part4(qulonglong deviceSerial);
    void CheckPart4();
    void Part5();
    void Part6();
    void FinalPart();

private:
    void disconnectSetup();
};
