/*
 * Passes the id of a registry claim from one owner to the next and hands it back to StoredUses
 * once, since whoever gives it up or moves it on leaves 0 behind.
 */
#include "storedclaim.h"

#include "storeduses.h"

#include <utility>

StoredClaim::StoredClaim(quint64 id, const QString& key, const QString& refusal)
    : m_id(id)
    , m_key(key)
    , m_refusal(refusal)
{
}

StoredClaim::~StoredClaim()
{
    end();
}

StoredClaim::StoredClaim(StoredClaim&& other) noexcept
    : m_id(std::exchange(other.m_id, 0))
    , m_key(std::exchange(other.m_key, QString()))
    , m_refusal(std::exchange(other.m_refusal, QString()))
{
}

StoredClaim& StoredClaim::operator=(StoredClaim&& other) noexcept
{
    if (this != &other) {
        // The claim held so far is given back first; overwriting its id would leave it in the
        // registry with no owner.
        end();
        m_id = std::exchange(other.m_id, 0);
        m_key = std::exchange(other.m_key, QString());
        m_refusal = std::exchange(other.m_refusal, QString());
    }
    return *this;
}

// The key stays readable afterwards; only the id is cleared.
void StoredClaim::end()
{
    if (const quint64 id = std::exchange(m_id, 0))
        StoredUses::end(id, false);
}

void StoredClaim::keepAside()
{
    if (const quint64 id = std::exchange(m_id, 0))
        StoredUses::keep(id);
}

void StoredClaim::endKeepingMarker()
{
    if (const quint64 id = std::exchange(m_id, 0))
        StoredUses::end(id, true);
}
