#pragma once
// The sensor protocol's frame: "<msg>" + sequence byte + ASCII tag + big-endian body + "</msg>\r\n".
#include <QByteArray>

class MessageFrame
{
public:
    static constexpr char StartMarkerText[] = "<msg>";
    static constexpr char EndMarkerText[] = "</msg>\r\n";
    static constexpr int StartMarkerSize = 5;
    static constexpr int EndMarkerSize = 8;
    // Start marker and sequence byte: the tag of a frame begins this far after its start.
    static constexpr int TagOffset = StartMarkerSize + 1;
    // Payload length meaning "any length" (an answer whose length the tag does not fix).
    static constexpr quint32 AnyLength = 0xFFFFFFFF;

    static const QByteArray& startMarker();
    static const QByteArray& endMarker();

    static QByteArray compose(quint8 sequence, const QByteArray& tag, const QByteArray& body);

    // Payload length that an answer tag fixes ("<SndSerial>" 8, "<SndFlashPage>" 2048, "<OK>" 0, a
    // refusal's code byte 1 ...), or -1 when the tag is unknown or its payload length varies.
    static int answerPayloadLength(const QByteArray& tag);
    // The payload length a command expects for its answer tag: the fixed length from the same table,
    // AnyLength for a tag the table does not fix.
    static quint32 fixedAnswerLength(const char* tag);
    // The same as answerPayloadLength for the tag that begins at `tagPos` of a buffer; `tagSize` receives its length and
    // `refusal` whether the tag is a refusal's.
    static int answerPayloadLengthAt(const QByteArray& buffer, int tagPos, int* tagSize = nullptr,
                                     bool* refusal = nullptr);

    // Index of the end marker that closes the frame whose start marker is at `frameStart`, or -1.
    // When the frame's tag is `answerTag` with a fixed `payloadLength`, the frame ends right after
    // that payload if the end marker stands there, so payload bytes that look like the end marker
    // never cut it; otherwise (a refusal, another tag, a payload of the wrong length) it ends at
    // the first end marker after the tag. `complete` says the buffer holds whole frames; on a
    // stream (false) a frame whose payload may still be arriving gives -1 until it has arrived.
    static int findEnd(const QByteArray& buffer, int frameStart, const QByteArray& answerTag,
                       quint32 payloadLength, bool complete);
    // As above for a byte stream, with the payload length looked up from the frame's own tag.
    static int findEnd(const QByteArray& buffer, int frameStart);
};
