/*
 * Mirrors log pieces to qDebug() and an optional stream, where lines end in CR LF only on
 * endLine().
 */
#include "testlogwriter.h"

#include <QDebug>
#include <QTextStream>

TestLogWriter::TestLogWriter(QTextStream* stream)
    : m_stream(stream)
{
}

TestLogWriter& TestLogWriter::operator<<(const QString& piece)
{
    qDebug().noquote() << piece;
    if (m_stream)
        *m_stream << piece;
    return *this;
}

void TestLogWriter::endLine()
{
    if (m_stream)
        *m_stream << QStringLiteral("\r\n");
}
