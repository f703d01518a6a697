#pragma once
// The program itself, run as a process of its own with HOME and XDG_CONFIG_HOME in a temporary
// folder, killed when it does not end in time.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>

struct VarnelRun
{
    // -1 when the program crashed or was killed.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0;
};

inline QString varnelIniPath(const QString& home)
{
    return home + "/config/Varnel/Varnel.ini";
}

// Settings written before the program's first start: its log on standard output, and nothing that
// listens on or broadcasts to fixed ports.
inline void writeQuietSettings(const QString& home)
{
    QSettings settings(varnelIniPath(home), QSettings::IniFormat);
    settings.setValue("Logging/WriteLogToStdOut", true);
    settings.setValue("Logging/LoggingFilter", "default.debug=true\nvn.*.debug=false");
    settings.setValue("Proximity/BeaconReceiverEnabled", false);
    settings.setValue("Network/HostAnnouncerActive", false);
    settings.setValue("Network/WifiReceiverActive", false);
}

// The storage root the program chose at its first start, ending in "/".
inline QString varnelStorageRoot(const QString& home)
{
    QSettings settings(varnelIniPath(home), QSettings::IniFormat);
    return QUrl(settings.value("sessions").toString()).toLocalFile() + "/";
}

// Without a display the program gets neither DISPLAY nor QT_QPA_PLATFORM.
// Runs the program until it ends, or until its standard output holds `until` (when given), then
// stops it; killed when neither happens in time.
inline VarnelRun runVarnel(const QString& home, const QStringList& arguments, int timeoutMs = 30000,
                           bool withoutDisplay = false, const QByteArray& until = QByteArray())
{
    {
        // An edition that checks for updates at every start (DARNOW) asks a closed loopback port,
        // unless the test chose a server.
        QSettings settings(varnelIniPath(home), QSettings::IniFormat);
        if (!settings.contains("Updater/HostSoftwareUrl"))
            settings.setValue("Updater/HostSoftwareUrl", "http://127.0.0.1:9/");
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    // The program shows its screens once it has them: under a display (test.sh runs everything in
    // xvfb-run) it gets that display, else the offscreen platform.
    env.insert("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    if (withoutDisplay) {
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
    }
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home);
    QElapsedTimer clock;
    clock.start();
    process.start(VARNEL_BINARY_DIR "/varnel", arguments);
    VarnelRun run;
    bool ended = false;
    if (until.isEmpty()) {
        ended = process.waitForFinished(timeoutMs);
    } else {
        QDeadlineTimer deadline(timeoutMs);
        while (!ended && !run.out.contains(until) && !deadline.hasExpired()) {
            process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            run.out += process.readAllStandardOutput();
            ended = process.state() == QProcess::NotRunning;
        }
    }
    run.elapsedMs = clock.elapsed();
    if (!ended) {
        process.kill();
        process.waitForFinished();
    } else {
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    run.out += process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

inline VarnelRun runVarnelUntil(const QString& home, const QStringList& arguments, const QByteArray& until,
                                int timeoutMs)
{
    return runVarnel(home, arguments, timeoutMs, false, until);
}
