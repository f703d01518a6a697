#pragma once
// Erases the flash blocks from the start block up to and including the stop block, one request
// ("<DeleteBlock>") per block.
#include "messages/message.h"

class DeleteFlashBlock : public Message
{
    Q_OBJECT
public:
    DeleteFlashBlock(quint64 deviceSerial, const FlashAddress& start, const FlashAddress& stop);

    void BeforeComposeHook() override;
    void finish() override;
    void reset() override;
    // One part per block: stop block - start block + 1.
    uint getNumberOfParts() const override;
    uint getRemainingParts() const override;

    FlashAddress getCurrentAddress() const { return m_current; }

Q_SIGNALS:
    // The last block was erased.
    void blocksDeleted(qulonglong deviceSerial);

private:
    FlashAddress m_current;
    FlashAddress m_start;
    FlashAddress m_stop;
    uint m_blocksDeleted = 0;
};
