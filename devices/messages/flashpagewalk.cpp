/*
 * Each accepted page runs through parsePage() and then finish(), which steps m_current and
 * requests another send until the stop page is reached or the subclass ends the walk. The same
 * object is composed again for each page, and reset() takes it back to the start page.
 */
#include "flashpagewalk.h"

#include "logcategories.h"

FlashPageWalk::FlashPageWalk(quint64 deviceSerial, const FlashAddress& start, const FlashAddress& stop)
    : Message(deviceSerial)
    , m_current(start)
    , m_start(start)
    , m_stop(stop)
{
}

void FlashPageWalk::BeforeComposeHook()
{
    m_commandTag = QByteArrayLiteral("<GetFlashPage>");
    writeFlashAddress(m_current);
    m_answerTag = QByteArrayLiteral("<SndFlashPage>");
    m_nokTag = QByteArrayLiteral("<NOK");
    // parseBody() rejects an answer whose payload is not exactly one page long, before parsePage()
    // sees it.
    m_expectedLength = FlashAddress::PageSize;
}

bool FlashPageWalk::parseAnswerPayload(const QByteArray& buffer, uint offset, uint end)
{
    return parsePage(buffer, offset, end);
}

void FlashPageWalk::finish()
{
    ++m_pagesRead;
    // The stop page ends the walk without asking continueAfterPage(), so a subclass cannot extend
    // the range.
    if (m_current < m_stop && continueAfterPage()) {
        m_current.nextPage();
        m_sendAgain = true;
        m_finished = false;
        return;
    }
    m_finished = true;
    walkComplete();
}

void FlashPageWalk::reset()
{
    m_current = m_start;
    m_pagesRead = 0;
    Message::reset();
}

uint FlashPageWalk::getNumberOfParts() const
{
    return m_stop < m_start ? 1u : uint(m_start.pagesBetween(m_stop) + 1);
}

uint FlashPageWalk::getRemainingParts() const
{
    const uint parts = getNumberOfParts();
    return m_pagesRead < parts ? parts - m_pagesRead : 0u;
}
