#pragma once
// The commands a simulated sensor handled, in short: "SF n v", "AT id dsf visible config" or the
// bare tag, for comparing what the host sent with what a slot should send.
#include "simulatedsensor.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QtEndian>

struct HandledCommands
{
    using Command = QPair<QByteArray, QByteArray>;

    explicit HandledCommands(SimulatedSensor* sensor)
    {
        QObject::connect(sensor, &SimulatedSensor::commandHandled, sensor,
                         [this](const QByteArray& tag, const QByteArray& args) { commands.append({ tag, args }); });
    }

    static QString describe(const Command& command)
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

    // Every handled command but the serial queries (and, with `skip`, those tags too).
    QStringList described(const QStringList& skip = QStringList()) const
    {
        QStringList out;
        for (const Command& command : commands) {
            const QString text = describe(command);
            if (command.first != "<GetSerial>" && !skip.contains(text))
                out << text;
        }
        return out;
    }

    QList<Command> commands;
};
