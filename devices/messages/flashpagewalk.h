#pragma once
// Reads a range of flash pages one request ("<GetFlashPage>") at a time; the subclass parses each
// page and says whether the walk goes on. Both ends of the range are read.
#include "messages/message.h"

class FlashPageWalk : public Message
{
    Q_OBJECT
public:
    FlashPageWalk(quint64 deviceSerial, const FlashAddress& start, const FlashAddress& stop);

    void BeforeComposeHook() override;
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
    void finish() override;
    void reset() override;
    uint getNumberOfParts() const override;
    uint getRemainingParts() const override;

    FlashAddress getCurrentAddress() const { return m_current; }
    FlashAddress getStartAddress() const { return m_start; }
    FlashAddress getStopAddress() const { return m_stop; }

protected:
    // Parses the page payload buffer[offset, end); false rejects the answer.
    virtual bool parsePage(const QByteArray& buffer, uint offset, uint end) = 0;
    // Whether the page just parsed lets the walk go on to the next page (the stop page is last).
    virtual bool continueAfterPage() const { return true; }
    // The last page was parsed; `finished` is set.
    virtual void walkComplete() {}

    FlashAddress m_current;
    FlashAddress m_start;
    FlashAddress m_stop;
    uint m_pagesRead = 0;
};
