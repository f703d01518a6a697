/*
 * Erasing a range reuses one message object: each compose requests m_current, and each accepted
 * answer lands in finish(), which either moves to the next block and asks to be sent again or
 * reports the whole range done. m_blocksDeleted follows the same steps, so that progress can be
 * read while the range is being worked through.
 */
#include "deleteflashblock.h"

#include "logcategories.h"

DeleteFlashBlock::DeleteFlashBlock(quint64 deviceSerial, const FlashAddress& start, const FlashAddress& stop)
    : Message(deviceSerial)
    , m_current(start)
    , m_start(start)
    , m_stop(stop)
{
}

void DeleteFlashBlock::BeforeComposeHook()
{
    m_commandTag = QByteArrayLiteral("<DeleteBlock>");
    writeFlashAddress(m_current);
}

void DeleteFlashBlock::finish()
{
    qCDebug(vnUpload) << " Deleted flash lun / block: " << m_current.getLun() << " / " << m_current.getBlock();
    ++m_blocksDeleted;
    // Blocks are compared by number: the page part of the addresses plays no role.
    if (m_current.blockNumber() < m_stop.blockNumber()) {
        m_current.nextBlock();
        m_sendAgain = true;
        // parseBody() has set this flag before calling finish(); left set, the message would count
        // as finished after its first block.
        m_finished = false;
        return;
    }
    m_finished = true;
    emit blocksDeleted(getDeviceSerial());
}

void DeleteFlashBlock::reset()
{
    m_current = m_start;
    m_blocksDeleted = 0;
    Message::reset();
}

uint DeleteFlashBlock::getNumberOfParts() const
{
    // Signed arithmetic lets a reversed range show up as less than 1; blocks 5 to 7 give 3, while
    // 7 to 5 gives -1 and counts as 1, matching the single block that is requested then.
    const int blocks = m_stop.blockNumber() - m_start.blockNumber() + 1;
    return blocks < 1 ? 1u : uint(blocks);
}

uint DeleteFlashBlock::getRemainingParts() const
{
    const uint parts = getNumberOfParts();
    return m_blocksDeleted < parts ? parts - m_blocksDeleted : 0u;
}
