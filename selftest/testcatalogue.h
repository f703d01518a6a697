#pragma once
// The built-in test cases as the command line offers them: number, class name and what a case
// needs before it can run, for the program's help text and its console report.
#include <QList>
#include <QString>

class TestCatalogue
{
public:
    struct Entry
    {
        int number = 0;
        QString name;
        // Empty when the case needs nothing beyond the program itself.
        QString needs;
        bool needsSensor = false;
    };

    static QList<Entry> entries();
    // The name of a case number; empty for a number that is no case.
    static QString name(int number);
    // One line a case: "  1  TestMultipleRecords      needs exactly one connected sensor".
    static QString helpText();
};
