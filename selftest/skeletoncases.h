#pragma once
// Stand-ins for the case classes this build does not have yet: each keeps its class name and type
// number, and its preconditions fail, so that it ends indeterminate.
#include "testcase.h"

class SkeletonCase : public TestCase
{
    Q_OBJECT
public:
    SkeletonCase(TestController* controller, int typeId);
    bool checkPreconditions() override;
    int typeId() const override { return m_typeId; }

private:
    int m_typeId;
};

class TestBigDataProcessing : public SkeletonCase
{
    Q_OBJECT
public:
    explicit TestBigDataProcessing(TestController* controller) : SkeletonCase(controller, TcBigDataSOLKA) {}
};
