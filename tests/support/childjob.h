#pragma once
// Runs one job of a test program in a process of its own: a test starts the program again with the
// job's name in the environment, and the program's main runs that job instead of the tests. For
// what only a separate process shows: a SIGKILL in the middle of a write, a file-size limit.
#include <QMap>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>

namespace ChildJob {

using Job = std::function<int()>;

// In main, once the application object exists: when this process was started for a job, sets up
// the parent's settings (the storage session of its TestEnv) and runs the job; its exit code, or
// -1 when the process runs the tests.
int dispatch(const QMap<QString, Job>& jobs);

// Starts this program for the job; the child inherits HOME and XDG_CONFIG_HOME. Null (and a
// warning) when it does not start.
std::unique_ptr<QProcess> start(const QString& job);

// Runs the job to its end; the exit code, or -1 when it crashed or did not end within 60 s.
int run(const QString& job);

// In a job: writes to a regular file fail (EFBIG) beyond `bytes`, as on a full disk; the signal
// that would end the process is ignored. False when the limit could not be set.
bool limitFileSize(quint64 bytes);

} // namespace ChildJob

// A Qt Test main whose program can also run the given child jobs.
#define VN_TEST_MAIN_WITH_JOBS(TestObject, jobs)                                                    \
    int main(int argc, char** argv)                                                              \
    {                                                                                            \
        QCoreApplication app(argc, argv);                                                        \
        const int jobResult = ChildJob::dispatch(jobs);                                          \
        if (jobResult >= 0)                                                                      \
            return jobResult;                                                                    \
        QTEST_SET_MAIN_SOURCE_PATH                                                               \
        TestObject test;                                                                         \
        return QTest::qExec(&test, argc, argv);                                                  \
    }
