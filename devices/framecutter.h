#pragma once
// Cuts one link's byte stream into whole "<msg>" ... "</msg>\r\n" frames. An answer whose tag fixes
// its payload length ends only after that payload, so page data that looks like the end marker
// never cuts a page. Memory stays bounded whatever a peer sends.
#include <QByteArray>

class FrameCutter
{
public:
    // An open frame without its end marker is given up beyond this many bytes.
    static constexpr int MaxPendingBytes = 16 * 1024;
    // Bytes before a start marker travel at the head of its frame, at most this many.
    static constexpr int MaxPrefixBytes = 64;

    // Appends received bytes; frames are then taken with next().
    void feed(const QByteArray& data);
    // Takes the next whole frame (with any prefix before its start marker); false when none is
    // complete yet. Bytes that cannot belong to a frame are dropped on the way.
    bool next(QByteArray* frame);
    // The bytes received and not yet cut.
    QByteArray pending() const;
    int pendingSize() const { return m_buffer.size() - m_head; }
    void clear();
    // Bytes dropped as garbage since construction or clear().
    qint64 droppedBytes() const { return m_dropped; }

private:
    // Cut bytes kept at the buffer's head until they are this many.
    static constexpr int CompactBytes = 32 * 1024;

    void drop(int upTo);
    void compact();
    int findEndMarker(int from);

    QByteArray m_buffer;
    int m_head = 0;          // bytes before this were cut or dropped
    int m_endScanFrom = 0;   // end marker known absent before this (for the open frame)
    int m_endScanFrame = -1; // frame start that m_endScanFrom belongs to
    int m_waitUntil = -1;    // the open frame's fixed-length payload needs this many bytes
    qint64 m_dropped = 0;
};
