/*
 * Times the same number of samples on their way to a file and back in three forms: a streamed map,
 * two streamed lists and raw 12-byte blocks. Everything happens inside run(), without messages or
 * signals, so the calling thread is busy until the case has ended. Each phase leaves its times and
 * a stream status behind; deviations are gathered in m_faults, from which checkResult() derives
 * the verdict. The phases share one file, one stream and one timer, so their order and the resets
 * between them matter.
 */
#include "testloadingtimes.h"

#include "helper.h"
#include "logcategories.h"
#include "testcontroller.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>

namespace {

QString ms(qint64 value)
{
    return QString::number(value);
}

QString status(const QDataStream& stream)
{
    return QString::number(int(stream.status()));
}

}

TestLoadingTimes::TestLoadingTimes(TestController* controller)
    : TestCase(controller, controller)
{
    addPartDescription(QStringLiteral("Part 1: Create measurement, add track, add samples, store, measure time"));
    writeHeader();
}

QString TestLoadingTimes::testFilePath(const Helper& helper)
{
    return QDir(helper.getDataPath()).filePath(QStringLiteral("testIOPerformance.dat"));
}

// Met without looking for sensors, as the case needs only the data folder; a folder that cannot be
// written shows up in run().
bool TestLoadingTimes::checkPreconditions()
{
    logPreconditionsStart();
    logPreconditionsEnd();
    return true;
}

void TestLoadingTimes::run()
{
    TestCase::run();
    setCurrentPart(1);
    setResult(RESULT_RUNNING);
    testStart();
    // A repeated run must not inherit the faults of the one before.
    m_faults.clear();

    const QString path = testFilePath(controller()->helper());
    const int count = m_sampleCount;
    QFile file(path);
    QDataStream stream;
    QElapsedTimer timer;

    timer.start();
    QMap<quint32, double> map;
    for (int i = 0; i < count; ++i)
        map[quint32(i)] = double(i);
    writeLine({ QStringLiteral("creating samples in a map took: "), ms(timer.elapsed()) });

    timer.restart();
    QList<double> values;
    QList<quint32> numbers;
    for (int i = 0; i < count; ++i) {
        values.append(double(i));
        numbers.append(quint32(i));
    }

    // These stay 0 when the file cannot be opened, so the summary lines at the end can be written
    // either way.
    qint64 mapWrite = 0, mapRead = 0, listWrite = 0, listRead = 0, blockWrite = 0, blockRead = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        writeLine({ QStringLiteral(" could not open io test file "), path });
        qCWarning(vnTesting).noquote() << "Cannot open the loading-time test file " + path + ": " + file.errorString();
        m_faults << QStringLiteral("the test file could not be opened");
        noteFailureReason(QStringLiteral("the storage folder %1 cannot be written").arg(QFileInfo(path).absolutePath()));
    } else {
        QList<QDataStream::Status> statuses;

        timer.start();
        // The stream stays bound to the QFile object while that is closed and reopened in another
        // mode, so one setDevice() serves both streamed phases.
        stream.setDevice(&file);
        stream << map;
        // Flushing and closing count as part of the write time; otherwise data still in QFile's
        // buffer would be missing from it.
        file.flush();
        file.close();
        mapWrite = timer.elapsed();
        writeLine({ QStringLiteral("Streaming samples from a map took: "), ms(mapWrite) });
        // Cleared before the timer restarts: reading into a container empties it first, and
        // freeing millions of old entries would otherwise count as read time. The lists below are
        // treated alike.
        map.clear();
        timer.restart();
        file.open(QIODevice::ReadOnly);
        stream >> map;
        mapRead = timer.elapsed();
        writeLine({ QStringLiteral("Streaming samples in a map took: "), ms(mapRead) });
        // Without a line end: the next line, the list write time, continues it.
        log() << QStringLiteral("stream status: ") << status(stream);
        // Kept for the check at the end, because resetStatus() wipes it. Without the reset, an
        // error in the map phase would stick and be blamed on the lists as well.
        statuses << stream.status();
        // Each phase reports its own status.
        stream.resetStatus();

        file.close();
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        timer.start();
        // Both lists go into one stream without names or markers, so they must be read back in
        // this same order.
        stream << numbers << values;
        file.flush();
        file.close();
        listWrite = timer.elapsed();
        writeLine({ QStringLiteral("Streaming samples from lists took: "), ms(listWrite) });
        numbers.clear();
        values.clear();
        timer.restart();
        file.open(QIODevice::ReadOnly);
        stream >> numbers >> values;
        listRead = timer.elapsed();
        writeLine({ QStringLiteral("Streaming samples in lists took: "), ms(listRead) });
        writeLine({ QStringLiteral("stream status: "), status(stream) });
        statuses << stream.status();
        stream.resetStatus();
        file.close();

        // A block is as long as one streamed map entry, a 4-byte key and an 8-byte double, which
        // keeps the amounts of data comparable.
        QByteArray block(BlockSize, '\0');
        for (int i = 0; i < BlockSize; ++i)
            block[i] = char(i);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        timer.start();
        // The number of blocks follows the map as read back. If the map came back short, the
        // blocks are short by as much and both are reported.
        for (int i = 0; i < map.size(); ++i)
            file.write(block);
        file.flush();
        file.close();
        blockWrite = timer.elapsed();
        writeLine({ QStringLiteral("Writing samples from ByteArray took: "), ms(blockWrite) });
        timer.restart();
        qint64 blocks = 0;
        file.open(QIODevice::ReadOnly);
        while (!file.atEnd()) {
            // Only full blocks count. An empty read ends the loop, since after a read error
            // atEnd() may stay false and the loop would never finish.
            const QByteArray read = file.read(BlockSize);
            if (read.size() == BlockSize)
                ++blocks;
            else if (read.isEmpty())
                break;
        }
        blockRead = timer.elapsed();
        writeLine({ QStringLiteral("Read back samples to byteArray took: "), ms(blockRead),
                    QStringLiteral(" lines read: "), QString::number(blocks) });
        writeLine({ QStringLiteral("stream status: "), status(stream) });
        statuses << stream.status();
        file.close();
        // Unbinds the stream before the file is removed.
        stream.setDevice(nullptr);

        // A run that did not get back what it wrote measured nothing.
        const auto compare = [this, count](const QString& what, qint64 got) {
            // Compares the number of entries, not their contents: 9999990 blocks of 10000000 give
            // "the raw blocks came back with 9999990 of 10000000 entries".
            if (got != count)
                m_faults << what + QStringLiteral(" came back with ") + QString::number(got) + QStringLiteral(" of ")
                                + QString::number(count) + QStringLiteral(" entries");
        };
        compare(QStringLiteral("the map"), map.size());
        compare(QStringLiteral("the sample-number list"), numbers.size());
        compare(QStringLiteral("the value list"), values.size());
        compare(QStringLiteral("the raw blocks"), blocks);
        // Numbered from 1 in the order of the phases: "stream status 2 was 1" means that the lists
        // ended with ReadPastEnd.
        for (int i = 0; i < statuses.size(); ++i) {
            if (statuses.at(i) != QDataStream::Ok)
                m_faults << QStringLiteral("stream status ") + QString::number(i + 1) + QStringLiteral(" was ")
                                + QString::number(int(statuses.at(i)));
        }
        // Repeated runs must not fill the data folder.
        if (!file.remove())
            qCWarning(vnTesting).noquote() << "Cannot remove the loading-time test file " + path + ": " + file.errorString();
    }

    const QString tab = QStringLiteral(",\t");
    writeLine({ QStringLiteral(" write: "), ms(mapWrite), tab, ms(listWrite), tab, ms(blockWrite) });
    writeLine({ QStringLiteral(" read: "), ms(mapRead), tab, ms(listRead), tab, ms(blockRead) });
    writeLine({ QStringLiteral("=================") });
    checkResult();
}

void TestLoadingTimes::checkResult()
{
    for (const QString& fault : qAsConst(m_faults))
        writeLine({ QStringLiteral("Fail: "), fault });
    writeLine({});
    // Without a line end: the report's opening empty line ends it.
    log() << QString(30, QLatin1Char('='));
    // Any fault decides first; a pass also needs a controller without failed messages.
    if (!m_faults.isEmpty())
        setResult(RESULT_FAIL);
    else if (controller() && controller()->getMessagesFailed() == 0)
        setResult(RESULT_PASS);
    testEnd();
}
