#pragma once
// The device's end of a simulated byte link (a sensor or its bootloader): bytes from the host come in
// through receive(), the device's bytes go out through send().
#include <QByteArray>
#include <QObject>

class SimBytePeer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    virtual void receive(const QByteArray& bytes) = 0;

signals:
    void send(const QByteArray& bytes);
    // The device leaves the link once the host has read what it sent.
    void disconnectRequested();
};
