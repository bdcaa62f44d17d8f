// The wire codec, the message builders and the recognisers of the server's transport messages.
#include "session/wire_format.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionWire, EncodeOneBytePerCharacter)
{
    struct Case
    {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {QStringLiteral("ABC"), QByteArray("ABC")},
        {QString(QChar(0xE4)), QByteArray("\xE4")},
        {QString(QChar(0x80)), QByteArray("\x80")},              // the euro marker stays 0x80
        {QString(QChar(0x20AC)), QByteArray("?")},               // an unconverted euro sign
        {QString(QChar(0x8A)), QByteArray("\x8A")},              // line break marker
        {QString::fromUcs4(U"\U0001F600", 1), QByteArray("??")}, // two UTF-16 units
        {QStringLiteral("a") + QChar(0x100) + QStringLiteral("b"), QByteArray("a?b")},
        {QString(), QByteArray()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KQWire::encode(c.text), c.bytes) << c.text.toStdString();
}

TEST(SessionWire, DecodeEveryByteToItsCode)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString text = KQWire::decode(all);
    ASSERT_EQ(text.size(), 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(text.at(i).unicode(), i);
    EXPECT_EQ(KQWire::encode(text), all);
}

TEST(SessionWire, UserTextLosesFramingBytes)
{
    const QString typed = QStringLiteral("a\x01"
                                         "b\x02"
                                         "c\x03"
                                         "d\x04")
                          + QChar(0x8A);
    EXPECT_EQ(KQWire::stripUserText(typed), QStringLiteral("abcd\x04") + QChar(0x8A));
}

// Outside text inside an answer: a list entry keeps its separators out, a quoted text its framing bytes,
// and no result can carry an end byte into the answer.
TEST(SessionWire, OutsideTextCannotBreakTheAnswer)
{
    const QString raw = QStringLiteral("a\x01"
                                       "b\x02"
                                       "c\x03"
                                       "d")
                        + QChar(0x9B) + QStringLiteral("e") + QChar(0x9C) + QStringLiteral("f") + QChar(0x8A);
    EXPECT_EQ(KQWire::stripListText(raw), QStringLiteral("abcdef") + QChar(0x8A));
    EXPECT_EQ(KQWire::quoted(raw), QStringLiteral("'abcd") + QChar(0x9B) + QStringLiteral("e") + QChar(0x9C)
                                       + QStringLiteral("f") + QChar(0x8A) + QLatin1Char('\''));
    EXPECT_EQ(KQWire::encode(KQWire::funkAnswer(QStringLiteral("X"), QStringLiteral("!FEHLER!\x03'a\x01"
                                                                                    "b'"))),
              QByteArray("FUNK\x02X\x02!FEHLER!\x03'ab'\x02"));
}

TEST(SessionWire, ClientMessages)
{
    EXPECT_EQ(KQWire::encode(KQWire::initMessage()), QByteArray("INIT\x02vorlak_app\x02"));
    EXPECT_EQ(KQWire::encode(KQWire::ocMessage(QStringLiteral("BTN\x02K1"))), QByteArray("OC\x02"
                                                                                         "BTN\x02K1\x02"));
    EXPECT_EQ(KQWire::encode(KQWire::funkAnswer(QStringLiteral("X"), QStringLiteral("OK"))),
              QByteArray("FUNK\x02X\x02OK\x02"));
    EXPECT_EQ(KQWire::encode(KQWire::pingMessage(QStringLiteral("12"))), QByteArray("*\x02"
                                                                                    "12\x02"));
    EXPECT_EQ(KQWire::encode(KQWire::releaseMessage()), QByteArray("RELEASE"));
    EXPECT_EQ(KQWire::encode(KQWire::reconnectRequest(QStringLiteral("S1"))),
              QByteArray("GORVELAPP_RECONNECT\x8AS1\x8A"
                         "1.6.4.18698\x8A"));
    // A resend that fails again carries the prefix twice.
    const QString once = KQWire::repeatMessage(KQWire::pingMessage(QStringLiteral("0")));
    EXPECT_EQ(KQWire::encode(KQWire::repeatMessage(once)), QByteArray("REPEAT\x02REPEAT\x02*\x02"
                                                                      "0\x02"));
}

TEST(SessionWire, UploadStreamForms)
{
    EXPECT_TRUE(KQWire::isUploadStreamAnswer(KQWire::uploadAnswer()));
    EXPECT_TRUE(KQWire::isUploadStreamAnswer(KQWire::repeatMessage(KQWire::uploadAnswer())));
    EXPECT_FALSE(
        KQWire::isUploadStreamAnswer(KQWire::repeatMessage(KQWire::repeatMessage(KQWire::uploadAnswer()))));
    EXPECT_FALSE(KQWire::isUploadStreamAnswer(
        KQWire::funkAnswer(QStringLiteral("FILE_UPLOAD"), QStringLiteral("OK"))));

    EXPECT_EQ(KQWire::uploadStartLine(), QByteArray("FILESEND_START\x01"));
    EXPECT_EQ(KQWire::uploadEndLine(), QByteArray("FILESEND_ENDE\x01"));
    // 1024 file bytes make 1368 Base64 characters behind the prefix.
    const QByteArray line = KQWire::uploadDataLine(QByteArray(1024, 'x'));
    EXPECT_TRUE(line.startsWith("FILESEND_DATEN:"));
    EXPECT_TRUE(line.endsWith('\x01'));
    EXPECT_EQ(line.size(), 15 + 1368 + 1);
    EXPECT_EQ(QByteArray::fromBase64(line.mid(15, 1368)), QByteArray(1024, 'x'));
}

TEST(SessionWire, TransportMessages)
{
    EXPECT_TRUE(KQWire::isAliveSignal(QStringLiteral("*")));
    EXPECT_FALSE(KQWire::isAliveSignal(QStringLiteral("*\x02")));

    qint64 size = -1;
    EXPECT_TRUE(KQWire::isPacketNotice(QStringLiteral("TCP_PAKET\x02"
                                                      "5000\x02"),
                                       &size));
    EXPECT_EQ(size, 5000);
    EXPECT_TRUE(KQWire::isPacketNotice(QStringLiteral("TCP_PAKET\x02x\x02"), &size));
    EXPECT_EQ(size, 0);
    // Longer than 20 characters: not a packet announcement.
    EXPECT_FALSE(KQWire::isPacketNotice(QStringLiteral("TCP_PAKET\x02"
                                                       "12345678901\x02")));

    EXPECT_TRUE(KQWire::hasFieldSeparator(QStringLiteral("Ign\x02")));
    EXPECT_FALSE(KQWire::hasFieldSeparator(QStringLiteral("\x02")));
    EXPECT_FALSE(KQWire::hasFieldSeparator(QStringLiteral("RELEASE")));
}

TEST(SessionWire, ReconnectReplyPositions)
{
    const QString status = QStringLiteral("RECONNECT\x02STATUS\x02"
                                          "Bitte warten");
    EXPECT_EQ(KQWire::reconnectStatusText(status), QStringLiteral("Bitte warten"));
    // Everything after "OK" 0x02 is the new id, a trailing separator included.
    const QString ok = QStringLiteral("RECONNECT\x02OK\x02"
                                      "ABC\x02");
    EXPECT_EQ(KQWire::reconnectNewSecId(ok), QStringLiteral("ABC\x02"));
}

TEST(SessionWire, SendTypeNamesAndValues)
{
    EXPECT_EQ(int(tstClusterSelect), 0);
    EXPECT_EQ(int(tstStream), 8);
    EXPECT_EQ(KQWire_SendTypName(tstOCDaten), QStringLiteral("tstOCDaten"));
    EXPECT_TRUE(KQWire_IsPingKind(tstPingAntwort));
    EXPECT_FALSE(KQWire_IsPingKind(tstFunkAntwort));
}

} // namespace

// Values after the secret setting keys never reach a log line, whatever follows them.
TEST(SessionWire, MaskSecretsHidesSettingValues)
{
    struct Case
    {
        const char16_t *message;
        const char16_t *masked;
    };
    const Case cases[] = {
        {u"FUNK\x02SET_SETTINGS\x02KQ_SESSION_ID\x03S-77-secret\x03\x02",
         u"FUNK\x02SET_SETTINGS\x02KQ_SESSION_ID\x03***\x02"},
        {u"FUNK\x02SET_SETTINGS\x02TCP_RECONNECT\x03"
         u"AKTIV\x03\x03SEC-1-secret\x03\x02",
         u"FUNK\x02SET_SETTINGS\x02TCP_RECONNECT\x03***\x02"},
        {u"FUNK\x02SET_SETTINGS\x02KQ_SESSION_ID\x03"
         u"abc",
         u"FUNK\x02SET_SETTINGS\x02KQ_SESSION_ID\x03***"},
        {u"FUNK\x02SET_SETTINGS\x02PING_TIMEOUT\x03"
         u"30\x03\x02",
         u"FUNK\x02SET_SETTINGS\x02PING_TIMEOUT\x03"
         u"30\x03\x02"},
    };
    for (const Case &c : cases) {
        const QString masked = KQWire::maskSecrets(QString::fromUtf16(c.message));
        EXPECT_EQ(masked, QString::fromUtf16(c.masked)) << masked.toStdString();
        EXPECT_FALSE(masked.contains(QStringLiteral("secret")));
    }
}
