#pragma once
// The desktop interface manager: adds the periodic search for sensors on USB serial ports.
#include "interfacemanager.h"
#include "portenumerator.h"

#include <QSharedPointer>

class InterfaceManagerPC : public InterfaceManager
{
    Q_OBJECT
public:
    explicit InterfaceManagerPC(QObject* parent = nullptr);

    // The source of the port list (the system's by default); the bootloader scan asks it too.
    void setPortEnumerator(QSharedPointer<PortEnumerator> enumerator);
    QSharedPointer<PortEnumerator> portEnumerator() const { return m_portEnumerator; }

public Q_SLOTS:
    void startScan() override;
    void scanUSB();

private:
    QSharedPointer<PortEnumerator> m_portEnumerator;
};
