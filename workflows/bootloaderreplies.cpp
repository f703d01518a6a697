/*
 * Finds the bootloader's tokens in a byte stream by holding on to the bytes that can still begin
 * an accepted one. push() appends a byte, then drops bytes from the front until the rest is a
 * token or the start of one.
 */
#include "bootloaderreplies.h"

#include <cstring>

namespace {
constexpr char AckByte = 0x06;
constexpr char NakByte = 0x15;

struct TextToken
{
    BootloaderReplies::Token token;
    const char* text;
};
constexpr TextToken kTextTokens[] = {
    { BootloaderReplies::Ready, "ready" },
    { BootloaderReplies::SendFirst, "C" },
    { BootloaderReplies::Idle, "BootLoader waiting for command\r\n" },
    { BootloaderReplies::Reset, "Reset\r\n" },
};
}

QByteArray BootloaderReplies::text(Token token)
{
    for (const TextToken& t : kTextTokens)
        if (t.token == token)
            return QByteArray(t.text);
    return QByteArray();
}

bool BootloaderReplies::matches(int accepted, Token* whole) const
{
    *whole = NoToken;
    for (const TextToken& t : kTextTokens) {
        if (!(accepted & t.token))
            continue;
        const int length = int(std::strlen(t.text));
        if (m_size > length || std::memcmp(m_buffer, t.text, size_t(m_size)) != 0)
            continue;
        if (m_size == length)
            *whole = t.token;
        return true;
    }
    return false;
}

void BootloaderReplies::dropFront(int count)
{
    std::memmove(m_buffer, m_buffer + count, size_t(m_size - count));
    m_size -= count;
}

// With Ready accepted, "rear" fails at its fourth byte; "ear" and "ar" fail as well, and the last
// "r" stays as the possible start of a new "ready".
BootloaderReplies::Token BootloaderReplies::push(char byte, int accepted)
{
    if (m_size == MaxTokenLength)
        dropFront(1);
    m_buffer[m_size++] = byte;
    while (m_size > 0) {
        const char first = m_buffer[0];
        if (first == AckByte || first == NakByte) {
            dropFront(1);
            const Token token = first == AckByte ? Ack : Nak;
            if (accepted & token)
                return token;
            continue;
        }
        Token whole = NoToken;
        if (matches(accepted, &whole)) {
            // A whole text empties the buffer, so its bytes cannot count again towards the next
            // token.
            if (whole != NoToken)
                m_size = 0;
            return whole;
        }
        dropFront(1);
    }
    return NoToken;
}
