/*
 * Logs one fixed precondition failure and returns false, so that TestCase::begin() goes straight
 * to testEnd() without a run.
 */
#include "skeletoncases.h"

#include "testcontroller.h"

SkeletonCase::SkeletonCase(TestController* controller, int typeId)
    : TestCase(controller, controller)
    , m_typeId(typeId)
{
}

bool SkeletonCase::checkPreconditions()
{
    logPreconditionsStart();
    logPreconditionFailed(QStringLiteral("not available yet"));
    logPreconditionsEnd();
    return false;
}
