#pragma once
// A simulated bootloader served on a pseudo-terminal of its own, in a thread of its own, for hosts
// in the same process (tests and benchmarks). Its state is read in its thread.
#include "ptyserver.h"
#include "simbootloader.h"
#include "simthread.h"

#include <utility>

class SimBootloaderOnPty
{
public:
    explicit SimBootloaderOnPty(const SimBootloader::Faults& faults = {})
    {
        m_thread.run([this, faults] {
            m_bootloader = new SimBootloader;
            m_bootloader->setFaults(faults);
            m_pty = new PtyServer(m_bootloader);
            m_open = m_pty->open();
            m_path = m_pty->slavePath();
        });
    }
    ~SimBootloaderOnPty()
    {
        m_thread.run([this] {
            delete m_pty;
            delete m_bootloader;
        });
    }
    SimBootloaderOnPty(const SimBootloaderOnPty&) = delete;
    SimBootloaderOnPty& operator=(const SimBootloaderOnPty&) = delete;

    bool isOpen() const { return m_open; }
    QString path() const { return m_path; }

    // The value `reader` takes from the bootloader, read in its thread.
    template <typename Reader>
    auto read(Reader reader) -> decltype(reader(std::declval<const SimBootloader&>()))
    {
        decltype(reader(std::declval<const SimBootloader&>())) value {};
        m_thread.run([&] { value = reader(*m_bootloader); });
        return value;
    }
    QByteArray received() { return read([](const SimBootloader& b) { return b.received(); }); }
    QVector<QByteArray> packets() { return read([](const SimBootloader& b) { return b.packets(); }); }
    qint64 bytesReceived() { return read([](const SimBootloader& b) { return b.bytesReceived(); }); }

private:
    SimThread m_thread;
    SimBootloader* m_bootloader = nullptr;
    PtyServer* m_pty = nullptr;
    bool m_open = false;
    QString m_path;
};
