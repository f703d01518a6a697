#include "framecutter.h"

#include "logcategories.h"
#include "messageframe.h"

#include <cstring>

namespace {

constexpr int kStartSize = MessageFrame::StartMarkerSize;
constexpr int kEndSize = MessageFrame::EndMarkerSize;

}

void FrameCutter::feed(const QByteArray& data)
{
    // Cut bytes are moved out only once they add up, not on every read.
    if (m_head >= m_buffer.size() || m_head >= CompactBytes)
        compact();
    if (m_buffer.isEmpty())
        m_buffer = data;
    else
        m_buffer.append(data);
}

QByteArray FrameCutter::pending() const
{
    return m_head == 0 ? m_buffer : m_buffer.mid(m_head);
}

void FrameCutter::clear()
{
    m_buffer.clear();
    m_head = 0;
    m_endScanFrame = -1;
    m_waitUntil = -1;
    m_dropped = 0;
}

void FrameCutter::drop(int upTo)
{
    if (upTo <= m_head)
        return;
    m_dropped += upTo - m_head;
    m_head = upTo;
}

void FrameCutter::compact()
{
    if (m_head == 0)
        return;
    if (m_head >= m_buffer.size())
        m_buffer.clear();
    else
        m_buffer.remove(0, m_head);
    if (m_endScanFrame >= 0) {
        m_endScanFrame -= m_head;
        m_endScanFrom -= m_head;
    }
    if (m_waitUntil >= 0)
        m_waitUntil -= m_head;
    m_head = 0;
}

int FrameCutter::findEndMarker(int from)
{
    return m_buffer.indexOf(MessageFrame::endMarker(), from);
}

bool FrameCutter::next(QByteArray* frame)
{
    // Most reads end inside a page: nothing can be cut until its payload is complete.
    if (m_waitUntil >= 0) {
        if (m_buffer.size() < m_waitUntil)
            return false;
        m_waitUntil = -1;
    }
    const QByteArray& start = MessageFrame::startMarker();
    const char* data = m_buffer.constData();
    for (;;) {
        const int size = m_buffer.size();
        const int s = m_buffer.indexOf(start, m_head);
        if (s < 0) {
            // No frame in sight: keep only what may be the beginning of a start marker.
            int keep = qMin(kStartSize - 1, size - m_head);
            while (keep > 0 && std::memcmp(data + size - keep, start.constData(), size_t(keep)) != 0)
                --keep;
            if (size - keep > m_head)
                qCDebug(vnData) << "Dropped" << (size - keep - m_head) << "bytes outside frames";
            drop(size - keep);
            return false;
        }
        if (s - m_head > MaxPrefixBytes)
            drop(s - MaxPrefixBytes);

        const int tagPos = s + MessageFrame::TagOffset;
        int end = -1;
        bool checkStart = true;
        if (tagPos <= size) {
            int tagSize = 0;
            bool refusal = false;
            const int payload = MessageFrame::answerPayloadLengthAt(m_buffer, tagPos, &tagSize, &refusal);
            // A refusal's one code byte cannot hide an end marker, but it may be missing: the first
            // marker after the tag ends it, so it is never held back waiting for a byte.
            if (payload >= 0 && !refusal) {
                const qint64 exact = qint64(tagPos) + tagSize + payload;
                if (exact + kEndSize > size) {
                    // Wait for the whole payload before looking for the end marker.
                    if (size - s <= MaxPendingBytes) {
                        if (exact + kEndSize - s <= MaxPendingBytes)
                            m_waitUntil = int(exact + kEndSize);
                        return false;
                    }
                } else if (std::memcmp(data + exact, MessageFrame::EndMarkerText, kEndSize) == 0) {
                    end = int(exact);
                    checkStart = false;
                }
            }
            if (end < 0 && size - s <= MaxPendingBytes) {
                // A tag of free length, or a frame shorter than its tag promised: the first end
                // marker after the tag closes it. Resume where the last search stopped.
                int from = tagPos;
                if (m_endScanFrame == s)
                    from = qMax(from, m_endScanFrom);
                end = findEndMarker(from);
                if (end < 0) {
                    m_endScanFrame = s;
                    m_endScanFrom = qMax(tagPos, size - kEndSize + 1);
                }
            }
        }
        if (end < 0) {
            if (size - s <= MaxPendingBytes)
                return false;
            // A start marker that never ends: give it up and look for the next frame after it.
            qCDebug(vnData) << "Dropped an unterminated frame of" << (size - s) << "bytes";
            drop(s + kStartSize);
            continue;
        }
        if (checkStart) {
            // A second start marker before the end means the first frame lost its tail.
            const int bodyStart = s + kStartSize;
            const int restart =
                QByteArray::fromRawData(data + bodyStart, end - bodyStart).indexOf(start);
            if (restart >= 0) {
                qCDebug(vnData) << "Dropped a broken frame of" << (restart + kStartSize) << "bytes";
                drop(bodyStart + restart);
                continue;
            }
        }
        const int frameEnd = end + kEndSize;
        if (m_head == 0 && frameEnd == size)
            *frame = m_buffer;
        else
            *frame = m_buffer.mid(m_head, frameEnd - m_head);
        m_head = frameEnd;
        m_endScanFrame = -1;
        return true;
    }
}
