/*
 * Holds the fixed table of built-in test cases and derives the name lookup and the help text from
 * it. The table is built anew on each call and no state is kept, so a new row shows up in both
 * results at once.
 */
#include "testcatalogue.h"

#include "testcase.h"

QList<TestCatalogue::Entry> TestCatalogue::entries()
{
    // Text for the reader of the help only; the flag in the last column tells a caller in code
    // whether a sensor is needed.
    const QString oneSensor = QStringLiteral("needs exactly one connected sensor");
    const QString sensor = QStringLiteral("needs at least one connected sensor");
    return {
        { TestCase::TcTestMultipleRecords, QStringLiteral("TestMultipleRecords"), oneSensor, true },
        { TestCase::TcUploadFlashPages, QStringLiteral("TestUploadFlashPages"), sensor, true },
        { TestCase::TcManySmallMessages, QStringLiteral("TestManySmallMessages"), sensor, true },
        { TestCase::TcCurrentValues, QStringLiteral("TestGetCurrentValues"), sensor, true },
        { TestCase::TcSetupRecordUpload, QStringLiteral("TestSetupRecordUpload"), sensor, true },
        { TestCase::TcInvalidAddressRange, QStringLiteral("TestinvalidAddressRange"), sensor, true },
        { TestCase::TcLoadingTimes, QStringLiteral("TestLoadingTimes"), QString(), false },
        { TestCase::TcManyProcessings, QStringLiteral("TestProcess"),
          QStringLiteral("needs at least one stored measurement"), false },
        { TestCase::TcSOLKA, QStringLiteral("TestSOLKA"), sensor + QStringLiteral(", SOLKA edition only"), true },
        { TestCase::TcBigDataSOLKA, QStringLiteral("TestBigDataProcessing"),
          QStringLiteral("needs a SOLKA kit with its hip sensor assigned"), false },
    };
}

// Linear search of the table: 9 gives "TestProcess", while 8, which has no row, gives an empty
// string.
QString TestCatalogue::name(int number)
{
    for (const Entry& entry : entries()) {
        if (entry.number == number)
            return entry.name;
    }
    return QString();
}

// The number is right-aligned to two places and the name padded to 24 characters, so the needs
// line up in one column.
QString TestCatalogue::helpText()
{
    QString text;
    for (const Entry& entry : entries()) {
        QString line = QStringLiteral("  %1  %2").arg(entry.number, 2).arg(entry.name, -24);
        line += entry.needs.isEmpty() ? QStringLiteral("needs no sensor") : entry.needs;
        text += line + QLatin1Char('\n');
    }
    return text;
}
