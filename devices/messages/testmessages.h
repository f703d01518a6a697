#pragma once
// Messages of the built-in tests: a flash pattern check, a free-form command and an unknown command.
#include "messages/flashpagewalk.h"

// Reads pages from start to stop; a page passes when every byte i holds i modulo 256.
class GetFlashPageTest : public FlashPageWalk
{
    Q_OBJECT
public:
    GetFlashPageTest(quint64 deviceSerial, const FlashAddress& start, const FlashAddress& stop);

protected:
    bool parsePage(const QByteArray& buffer, uint offset, uint end) override;
    // The last page checked: the message is done, as every other message reports it.
    void walkComplete() override;
};

// A command built from the given tag, answer tag, argument bytes and answer length.
class TestMessage : public Message
{
    Q_OBJECT
public:
    TestMessage(quint64 deviceSerial, const QString& tag, const QString& answerTag,
                const QByteArray& arguments, quint16 expectedLength);
    void BeforeComposeHook() override;

private:
    QByteArray m_testTag;
    QByteArray m_testAnswerTag;
    QByteArray m_testArguments;
    quint16 m_testLength;
};

// A command that the sensor does not know ("<FooBarz>"), with a short retry time.
class InvalidMessage : public Message
{
    Q_OBJECT
public:
    explicit InvalidMessage(quint64 deviceSerial);
    void initDefaults() override;
    void BeforeComposeHook() override;
};
