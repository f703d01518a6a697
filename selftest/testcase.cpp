#include "testcase.h"

TestCase::TestCase(QObject* parent)
    : QObject(parent)
{
}
