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
    // The same for the tag that begins at `tagPos` of a buffer; `tagSize` receives its length.
    static int answerPayloadLengthAt(const QByteArray& buffer, int tagPos, int* tagSize = nullptr);

    // Index of the end marker that closes the frame whose start marker is at `frameStart`, or -1
    // while it has not arrived. When the frame's tag is `answerTag` with a fixed `payloadLength`, the
    // marker is searched only after the payload, so payload bytes that look like the end marker
    // never cut the frame; any other frame (a refusal, an unknown tag) ends at the first marker.
    static int findEnd(const QByteArray& buffer, int frameStart, const QByteArray& answerTag,
                       quint32 payloadLength);
    // As above, with the payload length looked up from the tag of the frame itself.
    static int findEnd(const QByteArray& buffer, int frameStart);
};
