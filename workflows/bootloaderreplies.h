#pragma once
// Reads the bootloader's answers as tokens from a small buffer, whatever the reads' cuts: a token
// split over reads is joined, tokens merged into one read are taken one by one, other bytes dropped.
#include <QByteArray>

class BootloaderReplies
{
public:
    enum Token : quint8 {
        NoToken = 0,
        Ready = 1 << 0,  // "ready": the bootloader is awake
        SendFirst = 1 << 1,  // "C": send the first packet
        Ack = 1 << 2,  // 0x06: the last packet arrived
        Nak = 1 << 3,  // 0x15: send the last packet again
        Idle = 1 << 4,  // "BootLoader waiting for command\r\n": the transfer is over
        Reset = 1 << 5,  // "Reset\r\n": the bootloader starts the new firmware
    };
    // The longest token; the buffer never holds more.
    static constexpr int MaxTokenLength = 32;

    // Takes one byte; returns the token it completes, if that token is among `accepted` (a set of
    // Token bits). Tokens not accepted are dropped like any other byte.
    Token push(char byte, int accepted);
    void clear() { m_size = 0; }
    int buffered() const { return m_size; }

    // The text of a token ("" for Ack, Nak and NoToken).
    static QByteArray text(Token token);

private:
    // True while the buffer is the beginning of an accepted token, or the whole of one (then *whole).
    bool matches(int accepted, Token* whole) const;
    void dropFront(int count);

    char m_buffer[MaxTokenLength] = {};
    int m_size = 0;
};
