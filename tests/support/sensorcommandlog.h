#pragma once
// A simulated sensor on a pseudo-terminal that logs every command it handled, and the commands in
// short for comparing sequences: "SF n v", "AT id dsf visible config" or the bare tag.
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

inline QString describe(const PtySensor::Command& command)
{
    const QByteArray& args = command.second;
    const QString tag = QString::fromLatin1(command.first.mid(1, command.first.size() - 2));
    if (tag == "SetFeature" && args.size() == 2)
        return QStringLiteral("SF %1 %2").arg(quint8(args.at(0))).arg(quint8(args.at(1)));
    if (tag == "AddTrack" && args.size() == 14)
        return QStringLiteral("AT %1 %2 %3 %4")
                .arg(qFromBigEndian<quint16>(args.constData() + 8))
                .arg(qFromBigEndian<quint16>(args.constData() + 10))
                .arg(quint8(args.at(12)))
                .arg(quint8(args.at(13)));
    return tag;
}

inline QStringList commandsOf(const PtySensor* sensor)
{
    QStringList commands;
    for (const PtySensor::Command& command : sensor->handled()) {
        if (command.first != "<GetSerial>")
            commands << describe(command);
    }
    return commands;
}
