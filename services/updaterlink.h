#pragma once
// The host's side of the link to the external updater program: two shared-memory segments, each
// holding one QMap<qint16, QVariant> in the data-stream form of Qt 5.12. The host writes
// "HostToUpdater" (keys 0, 1, 4, 5) and reads "UpdaterToHost" (keys 2, 3).
#include <QMap>
#include <QSharedMemory>
#include <QVariant>

class UpdaterLink
{
public:
    using Map = QMap<qint16, QVariant>;
    enum Key : qint16 { TempFolder = 0, InstallFolder = 1, Connected = 2, MayQuit = 3, Always = 4, ProgramFile = 5 };

    UpdaterLink();

    // The map as the segments carry it, and back; bytes that do not read as a whole map give an
    // empty map.
    static QByteArray encode(const Map& map);
    static Map decode(const QByteArray& bytes);

    // Creates "HostToUpdater" anew with the map (the host stays attached, so it lives until the
    // next write); false when it cannot be created, for example while the updater still holds it.
    bool writeToUpdater(const Map& map);
    // The map in "UpdaterToHost"; false (map untouched) while the updater has not created it.
    bool readFromUpdater(Map* map);

private:
    QSharedMemory m_toUpdater;
    QSharedMemory m_toHost;
};
