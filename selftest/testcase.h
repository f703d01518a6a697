#pragma once
// One built-in test case of the test controller; the screens use its type and result enums.
#include <QObject>

class TestCase : public QObject
{
    Q_OBJECT
public:
    enum TestType {
        TEST_NONE = 0,
        TEST_1 = 1,
        TEST_2 = 2,
        TEST_3 = 3,
        TEST_4 = 4,
        TEST_5 = 5,
        TEST_6 = 6,
        TEST_7 = 7,
        TEST_9 = 9,
        TEST_10 = 10,
        TEST_11 = 11
    };
    Q_ENUM(TestType)
    enum ResultCode { RESULT_NONE = 0, RESULT_PASSED = 1, RESULT_FAILED = 2 };
    Q_ENUM(ResultCode)

    explicit TestCase(QObject* parent = nullptr);
};
