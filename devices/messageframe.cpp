#include "messageframe.h"

#include "flashaddress.h"

#include <atomic>
#include <cstring>

namespace {

struct AnswerTag
{
    template <int N>
    constexpr AnswerTag(const char (&text)[N], int payload, bool isRefusal)
        : tag(text)
        , size(N - 1)
        , second(text[1])
        , last(text[N - 2])
        , payloadLength(payload)
        , refusal(isRefusal)
    {
    }

    const char* tag;
    int size;
    char second;
    char last;
    int payloadLength;
    bool refusal;
};

// Answers whose payload length the tag fixes ("<SndCurVal>" depends on the request and is absent):
// the one table of answer lengths, read by the frame cutter and by the commands that wait for them.
// The longer refusal tag comes before its prefix "<NOK".
constexpr AnswerTag kAnswerTags[] = {
    { "<NOK>", 1, true },
    { "<NOK", 1, true },
    { "<OK>", 0, false },
    { "<SndSerial>", 8, false },
    { "<SndFirmware>", 16, false },
    { "<SndLastAddr>", 4, false },
    { "<SndBatVoltage>", 2, false },
    { "<SndIsCharging>", 1, false },
    { "<SndChgCurrent>", 1, false },
    { "<SndState>", 1, false },
    { "<SndFeatures>", 8, false },
    { "<SndDecaEUI>", 8, false },
    { "<SndDecaNID>", 8, false },
    { "<SndBtAddr>", 8, false },
    { "<SndConnected>", 1, false },
    { "<SndFlashPage>", FlashAddress::PageSize, false },
};

bool tagAt(const QByteArray& buffer, int pos, const char* tag, int tagSize)
{
    return pos >= 0 && buffer.size() - pos >= tagSize
        && std::memcmp(buffer.constData() + pos, tag, size_t(tagSize)) == 0;
}

// Every tag starts with '<'; its second and last bytes rule out most entries before a full compare.
bool entryAt(const AnswerTag& entry, const char* data, int left)
{
    return entry.size <= left && entry.second == data[1] && entry.last == data[entry.size - 1]
        && std::memcmp(data, entry.tag, size_t(entry.size)) == 0;
}

// The entry found last: a stream repeats its answer tag (a page walk), so it is tried first. Only
// a tag closed by '>' can be tried out of order: none is the beginning of another.
std::atomic<int> lastFound { 0 };

const AnswerTag* answerTagAt(const QByteArray& buffer, int tagPos, int* tagSize)
{
    if (tagPos < 0 || buffer.size() - tagPos < 2)
        return nullptr;
    const char* data = buffer.constData() + tagPos;
    const int left = buffer.size() - tagPos;
    const AnswerTag* found = nullptr;
    const int hint = lastFound.load(std::memory_order_relaxed);
    if (kAnswerTags[hint].last == '>' && entryAt(kAnswerTags[hint], data, left)) {
        found = &kAnswerTags[hint];
    } else {
        for (const AnswerTag& entry : kAnswerTags) {
            if (entryAt(entry, data, left)) {
                found = &entry;
                lastFound.store(int(found - kAnswerTags), std::memory_order_relaxed);
                break;
            }
        }
    }
    if (found && tagSize)
        *tagSize = found->size;
    return found;
}

int searchEnd(const QByteArray& buffer, qint64 from)
{
    if (from > buffer.size() - MessageFrame::EndMarkerSize)
        return -1;
    return buffer.indexOf(MessageFrame::endMarker(), int(from));
}

bool markerAt(const QByteArray& buffer, qint64 pos)
{
    return pos <= buffer.size() - MessageFrame::EndMarkerSize
        && std::memcmp(buffer.constData() + pos, MessageFrame::EndMarkerText, MessageFrame::EndMarkerSize) == 0;
}

// End of a frame whose tag fixes the payload: after the payload when the marker stands there, else
// (wrong length) at the first marker after the tag; on a stream wait while the payload may arrive.
int fixedLengthEnd(const QByteArray& buffer, int tagEnd, quint32 payloadLength, bool complete)
{
    const qint64 exactEnd = qint64(tagEnd) + payloadLength;
    if (markerAt(buffer, exactEnd))
        return int(exactEnd);
    if (!complete && exactEnd + MessageFrame::EndMarkerSize > buffer.size())
        return -1;
    return searchEnd(buffer, tagEnd);
}
}

const QByteArray& MessageFrame::startMarker()
{
    static const QByteArray marker(StartMarkerText, StartMarkerSize);
    return marker;
}

const QByteArray& MessageFrame::endMarker()
{
    static const QByteArray marker(EndMarkerText, EndMarkerSize);
    return marker;
}

QByteArray MessageFrame::compose(quint8 sequence, const QByteArray& tag, const QByteArray& body)
{
    QByteArray frame;
    frame.reserve(TagOffset + tag.size() + body.size() + EndMarkerSize);
    frame.append(StartMarkerText, StartMarkerSize);
    frame.append(char(sequence));
    frame.append(tag);
    frame.append(body);
    frame.append(EndMarkerText, EndMarkerSize);
    return frame;
}

int MessageFrame::answerPayloadLength(const QByteArray& tag)
{
    for (const AnswerTag& entry : kAnswerTags) {
        if (tag == entry.tag)
            return entry.payloadLength;
    }
    return -1;
}

quint32 MessageFrame::fixedAnswerLength(const char* tag)
{
    const int length = answerPayloadLength(QByteArray::fromRawData(tag, int(std::strlen(tag))));
    return length < 0 ? AnyLength : quint32(length);
}

int MessageFrame::answerPayloadLengthAt(const QByteArray& buffer, int tagPos, int* tagSize, bool* refusal)
{
    const AnswerTag* entry = answerTagAt(buffer, tagPos, tagSize);
    if (refusal)
        *refusal = entry && entry->refusal;
    return entry ? entry->payloadLength : -1;
}

int MessageFrame::findEnd(const QByteArray& buffer, int frameStart, const QByteArray& answerTag,
                          quint32 payloadLength, bool complete)
{
    if (frameStart < 0 || frameStart > buffer.size() - TagOffset)
        return -1;
    const int tagPos = frameStart + TagOffset;
    if (payloadLength != AnyLength && !answerTag.isEmpty()
        && tagAt(buffer, tagPos, answerTag.constData(), answerTag.size()))
        return fixedLengthEnd(buffer, tagPos + answerTag.size(), payloadLength, complete);
    return searchEnd(buffer, tagPos);
}

int MessageFrame::findEnd(const QByteArray& buffer, int frameStart)
{
    if (frameStart < 0 || frameStart > buffer.size() - TagOffset)
        return -1;
    const int tagPos = frameStart + TagOffset;
    int tagSize = 0;
    const AnswerTag* entry = answerTagAt(buffer, tagPos, &tagSize);
    // A refusal ends right after its tag when the code byte is missing; a code byte can never
    // begin the end marker, so searching from the tag is exact for refusals.
    if (!entry || entry->refusal)
        return searchEnd(buffer, tagPos);
    return fixedLengthEnd(buffer, tagPos + tagSize, quint32(entry->payloadLength), false);
}
