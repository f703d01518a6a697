#pragma once
// Bluetooth discovery. This platform discovers nothing: Bluetooth links come only from the
// addresses of stored sensor records.
#include <QObject>
#include <QString>

class Blueman : public QObject
{
    Q_OBJECT
public:
    explicit Blueman(QObject* parent = nullptr);

    void startDiscovery();
    bool isScanning() const { return false; }
    bool isPaired(quint64 address) const;

Q_SIGNALS:
    void newBTinterface(QString identifier);
};
