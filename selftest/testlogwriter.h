#pragma once
// Writes the pieces of a test case's log: each piece to the debug log first, then to the case's
// log stream when the case has a log file.
#include <QString>

class QTextStream;

class TestLogWriter
{
public:
    explicit TestLogWriter(QTextStream* stream = nullptr);

    // The stream the pieces go to after the debug log; null for the debug log alone.
    void setStream(QTextStream* stream) { m_stream = stream; }
    TestLogWriter& operator<<(const QString& piece);
    // The line end, written to the log stream only.
    void endLine();

private:
    QTextStream* m_stream = nullptr;
};
