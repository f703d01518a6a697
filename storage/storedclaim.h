#pragma once
// One claim on a stored measurement taken from StoredUses::claim(), held for as long as the object
// lives (or until end()). A refused claim holds nothing and says why. Movable, not copyable.
#include <QString>
#include <QtGlobal>

class StoredClaim
{
public:
    StoredClaim() = default;
    ~StoredClaim();
    StoredClaim(StoredClaim&& other) noexcept;
    StoredClaim& operator=(StoredClaim&& other) noexcept;
    StoredClaim(const StoredClaim&) = delete;
    StoredClaim& operator=(const StoredClaim&) = delete;

    bool isHeld() const { return m_id != 0; }
    // Why the claim was refused; empty for a held one.
    QString refusal() const { return m_refusal; }
    QString key() const { return m_key; }
    // Gives the claim back now instead of at the end of the scope.
    void end();
    // A held set-aside stays in the registry after this object is gone, until StoredUses::takeAside
    // (its marker until StoredUses::releaseMarker).
    void keepAside();
    // Ends the claim on the measurement but keeps its marker claimed, until
    // StoredUses::releaseMarker: what is left to do touches only the marker's own entries.
    void endKeepingMarker();

private:
    friend class StoredUses;
    StoredClaim(quint64 id, const QString& key, const QString& refusal);

    quint64 m_id = 0;
    QString m_key;
    QString m_refusal;
};
