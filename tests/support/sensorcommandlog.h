#pragma once
// A simulated sensor on a pseudo-terminal that logs every command it handled, and the commands in
// short for comparing sequences: "SF n v", "AT id dsf visible config", the bare tag or, with
// values, the argument of a setting command.
// Header-only: only tests that link the sensor simulator include it.
#include "ptyserver.h"
#include "simulatedsensor.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QtEndian>

struct PtySensor
{
    using Command = QPair<QByteArray, QByteArray>;

    explicit PtySensor(quint64 serial)
    {
        sim.values().serial = serial;
        QObject::connect(&sim, &SimulatedSensor::commandHandled, &sim,
                         [this](const QByteArray& tag, const QByteArray& args) { commands.append({ tag, args }); });
    }
    QList<Command> handled() const { return commands; }
    SimulatedSensor* sensor() { return &sim; }
    // The sensor's faults switch at once: it runs in the test's thread.
    void setFaults(const SimulatedSensor::Faults& faults) { sim.setFaults(faults); }
    // Every command of the tag is taken and left unanswered; nothing else.
    void leaveUnanswered(const QByteArray& tag)
    {
        SimulatedSensor::Faults faults;
        faults.unansweredTag = tag;
        sim.setFaults(faults);
    }

    SimulatedSensor sim;
    QList<Command> commands;
    PtyServer* pty = nullptr;
};

// withValues adds the value of a setting command ("SetBaseFreq 1000", words and colours in
// hexadecimal: "SetFeatures 40083c02").
inline QString describe(const PtySensor::Command& command, bool withValues = false)
{
    const QByteArray& args = command.second;
    const char* data = args.constData();
    const QString tag = QString::fromLatin1(command.first.mid(1, command.first.size() - 2));
    if (tag == "SetFeature" && args.size() == 2)
        return QStringLiteral("SF %1 %2").arg(quint8(args.at(0))).arg(quint8(args.at(1)));
    if (tag == "AddTrack" && args.size() == 14)
        return QStringLiteral("AT %1 %2 %3 %4")
                .arg(qFromBigEndian<quint16>(data + 8))
                .arg(qFromBigEndian<quint16>(data + 10))
                .arg(quint8(args.at(12)))
                .arg(quint8(args.at(13)));
    if (!withValues)
        return tag;
    if ((tag == "SetFeatures" || tag == "SetMeasID") && args.size() == 8)
        return tag + ' ' + QString::number(qFromBigEndian<quint64>(data), 16);
    if (tag == "SetDeviceColor" && args.size() == 4)
        return tag + ' ' + QString::number(qFromBigEndian<quint32>(data), 16);
    if ((tag == "SetRecStart" || tag == "SetRecEnd") && args.size() == 4)
        return tag + ' ' + QString::number(qFromBigEndian<quint32>(data));
    if (tag == "SetBaseFreq" && args.size() == 2)
        return tag + ' ' + QString::number(qFromBigEndian<quint16>(data));
    if (tag == "SetIdleOffTime" && args.size() == 1)
        return tag + ' ' + QString::number(quint8(args.at(0)));
    return tag;
}

inline QStringList commandsOf(const PtySensor* sensor, bool withValues = false)
{
    QStringList commands;
    for (const PtySensor::Command& command : sensor->handled()) {
        if (command.first != "<GetSerial>")
            commands << describe(command, withValues);
    }
    return commands;
}
