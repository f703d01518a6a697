/*
 * Hands a job name from parent to child through one environment variable: start() launches the
 * same executable with it set, and dispatch(), called from the child's main, looks the name up and
 * runs the job. The job's result becomes the exit code that run() reads back. limitFileSize()
 * belongs inside a job, since it affects the whole process.
 */
#include "childjob.h"

#include "helper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcessEnvironment>
#include <QSettings>

#include <signal.h>
#include <sys/resource.h>

namespace {
const char kJobVariable[] = "VARNEL_CHILD_JOB";
}

namespace ChildJob {

int dispatch(const QMap<QString, Job>& jobs)
{
    const QString name = qEnvironmentVariable(kJobVariable);
    if (name.isEmpty())
        return -1;
    // The parent's TestEnv put its settings (and with them the storage session) here.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, qEnvironmentVariable("XDG_CONFIG_HOME"));
    Helper::instance().setSettingsScope("Varnel", "Varnel");
    const auto job = jobs.constFind(name);
    if (job == jobs.constEnd()) {
        qWarning() << "No child job" << name;
        // Not negative, so main exits here instead of running the tests.
        return 2;
    }
    // A job must not return a negative value, which main takes as no job.
    return (*job)();
}

std::unique_ptr<QProcess> start(const QString& job)
{
    std::unique_ptr<QProcess> process(new QProcess());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kJobVariable, job);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationFilePath(), QStringList());
    if (!process->waitForStarted(30000)) {
        qWarning() << "Child job" << job << "did not start:" << process->errorString();
        return nullptr;
    }
    return process;
}

int run(const QString& job)
{
    std::unique_ptr<QProcess> process = start(job);
    if (!process)
        return -1;
    if (!process->waitForFinished(60000)) {
        process->kill();
        process->waitForFinished();
        return -1;
    }
    // exitCode() is meaningless after a crash.
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

bool limitFileSize(quint64 bytes)
{
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    limit.rlim_cur = rlim_t(bytes);
    // Lowering the hard limit too is final for an unprivileged process.
    limit.rlim_max = rlim_t(bytes);
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace ChildJob
