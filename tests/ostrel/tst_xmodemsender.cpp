// The Xmodem sender against a scripted receiver: every protocol path runs
// without a port, and time-outs cost no time.
#include "crc16.h"
#include "xmodemchannel.h"
#include "xmodemsender.h"

#include <QRandomGenerator>
#include <QtTest>

#include <utility>

namespace {

// The receiver's bytes as scripts use them. An empty entry is a wait in which nothing arrives.
const QByteArray C("C");
const QByteArray ACK("\x06");
const QByteArray NAK("\x15");
const QByteArray CAN("\x18");
const QByteArray TIMEOUT; // nothing arrives within the wait

// A receiver played from a script, on a simulated clock. Each wait for data
// takes the next entry (an empty one is a time-out, as is the end of the
// script); what a wait brought in stays waiting until it is read. An answer
// arrives AnswerMs into its wait unless delays says otherwise; a time-out
// uses up the whole wait, and an answer later than its wait arrives during
// the next one.
class ScriptedChannel : public XmodemChannel
{
public:
    // How far into its wait an answer arrives when delays gives no value for it.
    static constexpr int AnswerMs = 1;

    QList<QByteArray> script;
    // A delay larger than the wait it meets is cut down by that wait and carried to the next one.
    QList<int> delays; // per script entry, ms into its wait; AnswerMs beyond the list
    // Once the script is used up: the answer to every wait, until endlessUntilMs.
    QByteArray endless;
    // Compared with now, so endless answers stop once the simulated clock reaches this value. At 0
    // they never start.
    qint64 endlessUntilMs = 0;
    // For example {0, 1} gives 0 on the first call and 1 on every later one.
    QList<int> selectors{0}; // per pass; the last one repeats
    QList<QByteArray> writes;
    QList<qint64> writeTimes;
    QStringList log;
    QList<int> progress;
    QList<int> waits;         // the time-out of every wait, in order
    // Advanced only by waits, never by writes, so a run costs no real time.
    qint64 now = 0;           // the simulated clock
    int stopAfterWrites = -1; // the owner shuts down once this many writes went out

    // With 0 the stop is requested from the start. With 2 it comes once the second write has gone
    // out. At -1 it never comes.
    bool stopRequested() const override
    {
        return stopAfterWrites >= 0 && writes.size() >= stopAfterWrites;
    }

    // The bytes are copied into a new array, and each write is stamped with the simulated time for
    // eotWaitBoundsTheRepeats.
    void serial_write(const QByteArray &bytes) override
    {
        writes << QByteArray(bytes.constData(), bytes.size());
        writeTimes << now;
    }
    void serial_write_byte(char byte) override { serial_write(QByteArray(1, byte)); }
    // What arrives is added to the waiting bytes, so a later read_all() or serial_read_burst()
    // sees it. Only a non-empty arrival counts as a reply.
    bool wait_for_reply(int timeoutMs) override
    {
        waits << timeoutMs;
        const QByteArray next = takeNext(timeoutMs);
        m_waiting += next;
        return !next.isEmpty();
    }
    // Bytes left by an earlier wait are handed out without counting a wait or moving the clock.
    // Only when none are left does the read wait itself.
    QByteArray serial_read_burst(quint16 timeoutMs) override
    {
        if (!m_waiting.isEmpty())
            return std::exchange(m_waiting, QByteArray());
        waits << timeoutMs;
        return takeNext(timeoutMs);
    }
    QByteArray read_all() override { return std::exchange(m_waiting, QByteArray()); }
    void discard_input() override { m_waiting.clear(); }
    qint64 monotonicMs() const override { return now; }
    // m_passes is mutable because the method is const. It counts every call and stays on the last
    // selector once past the list.
    quint8 blockSizeSelector() const override
    {
        return quint8(selectors.at(qMin(m_passes++, selectors.size() - 1)));
    }
    void logForOperator(const QString &line) override { log << line; }
    void reportProgress(int acknowledged) override { progress << acknowledged; }

private:
    // One wait of up to timeoutMs on the simulated clock.
    QByteArray takeNext(int timeoutMs)
    {
        // A scripted entry comes first. Only when the script is used up does the endless answer
        // take its place.
        const bool scripted = !script.isEmpty();
        QByteArray answer;
        int delay = AnswerMs;
        if (scripted) {
            answer = script.first();
            if (!delays.isEmpty())
                delay = delays.first();
        } else if (now < endlessUntilMs) {
            answer = endless;
        }
        // The answer fits into this wait: the clock moves on by its delay and the entry is used.
        // With a delay of 1 and a wait of 500, the clock moves by 1.
        if (!answer.isEmpty() && delay <= timeoutMs) {
            now += delay;
            popEntry(scripted);
            return answer;
        }
        // Otherwise the whole wait passes. An empty entry is used up as a time-out. A late answer
        // stays at the head with its delay shortened: 700 in a wait of 500 becomes 200, so it
        // arrives 200 ms into the next wait.
        now += timeoutMs;
        if (answer.isEmpty())
            popEntry(scripted);
        else if (scripted && !delays.isEmpty())
            delays.first() = delay - timeoutMs; // still on its way
        else if (scripted)
            delays << delay - timeoutMs;
        return QByteArray();
    }
    // Endless answers are never used up; they repeat until endlessUntilMs.
    void popEntry(bool scripted)
    {
        if (!scripted)
            return;
        script.removeFirst();
        if (!delays.isEmpty())
            delays.removeFirst();
    }

    QByteArray m_waiting;
    mutable int m_passes = 0;
};

QByteArray imageOf(int length)
{
    QByteArray image(length, Qt::Uninitialized);
    // Seeded with the length alone. This is a different image from tst_xmodeminterop's for the
    // same length, but the same one across every call here.
    QRandomGenerator generator{quint32(length)};
    for (char &byte : image)
        byte = char(generator.bounded(256));
    return image;
}

QList<QByteArray> repeated(const QByteArray &entry, int count)
{
    QList<QByteArray> list;
    for (int i = 0; i < count; ++i)
        list << entry;
    return list;
}

// The numbers wrap modulo 256: ("STX", 1, 255) gives STX1 up to STX255.
QString blockTokens(const char *header, int first, int count)
{
    QStringList tokens;
    for (int i = 0; i < count; ++i)
        tokens << QStringLiteral("%1%2").arg(QLatin1String(header)).arg((first + i) % 256);
    return tokens.join(' ');
}

// steps(1024, 3) gives 1024, 2048, 3072: the progress expected after each acknowledged block.
QList<int> steps(int size, int count)
{
    QList<int> list;
    for (int i = 1; i <= count; ++i)
        list << i * size;
    return list;
}

// Turns what the sender wrote into tokens ("STX1", "SOH2", "EOT", "CAN",
// "ACK") and checks every block on the way: complement, data field (the
// image at the block's offset, padded with 0x1A) and check field.
QString decode(const QList<QByteArray> &writes, const QByteArray &image, bool crc, QString *fault)
{
    // Any write of one byte is a control token. Any longer write is a frame, sized 1024 after STX
    // and 256 after anything else.
    QStringList tokens;
    int offset = 0;
    int lastNumber = -1;
    int lastSize = 0;
    for (const QByteArray &w : writes) {
        if (w.size() == 1) {
            switch (w.at(0)) {
            case Xmodem::EOT:
                tokens << "EOT";
                break;
            case Xmodem::CAN:
                tokens << "CAN";
                break;
            case Xmodem::ACK:
                tokens << "ACK";
                break;
            default:
                tokens << QStringLiteral("0x%1").arg(quint8(w.at(0)), 2, 16, QChar('0'));
            }
            continue;
        }
        const bool large = w.at(0) == Xmodem::STX;
        const int size = large ? 1024 : 256;
        // The header is three bytes and the check field is two for CRC, one for the checksum: 1029
        // or 1028 bytes for 1024, 261 or 260 for 256. A frame of any other length ends the decode
        // there.
        if (w.size() != 3 + size + (crc ? 2 : 1)) {
            *fault = QStringLiteral("frame of %1 bytes").arg(w.size());
            return tokens.join(' ');
        }
        const int number = quint8(w.at(1));
        // Later faults overwrite earlier ones. The test only needs fault to be non-empty.
        if (quint8(w.at(2)) != 255 - number)
            *fault = QStringLiteral("complement of block %1").arg(number);
        // The offset moves only when the number changes, so a block sent again is checked against
        // the same data. STX1 STX1 STX2 is checked at 0, 0 and 1024. The step is the previous
        // block's size, so STX1 SOH2 puts block 2 at 1024.
        if (lastNumber >= 0 && number != lastNumber)
            offset += lastSize;
        lastNumber = number;
        lastSize = size;

        const QByteArray field = w.mid(3, size);
        QByteArray expected = image.mid(offset, size);
        expected.append(QByteArray(size - expected.size(), 0x1A));
        if (field != expected)
            *fault = QStringLiteral("data of block %1 at offset %2").arg(number).arg(offset);
        if (crc) {
            // The CRC is read high byte first.
            const quint16 check = quint16(quint8(w.at(3 + size)) << 8 | quint8(w.at(4 + size)));
            if (check != crc16Xmodem(field))
                *fault = QStringLiteral("CRC of block %1").arg(number);
        } else {
            // The checksum is the byte sum modulo 256, kept in a quint8 so it wraps on every
            // addition.
            quint8 sum = 0;
            for (char byte : field)
                sum = quint8(sum + quint8(byte));
            if (quint8(w.at(3 + size)) != sum)
                *fault = QStringLiteral("checksum of block %1").arg(number);
        }
        tokens << QStringLiteral("%1%2").arg(large ? "STX" : "SOH").arg(number);
    }
    return tokens.join(' ');
}

} // namespace

class TestXmodemSender : public QObject
{
    Q_OBJECT

private slots:
    void transfer_data();
    void transfer();
    void paddingBlockCheckFields_data();
    void paddingBlockCheckFields();
    void waits_data();
    void waits();
    void eotWaitBoundsTheRepeats_data();
    void eotWaitBoundsTheRepeats();
    void hostileReceiverEndsTheTransfer_data();
    void hostileReceiverEndsTheTransfer();
    void ownerStopCancels_data();
    void ownerStopCancels();
};

void TestXmodemSender::transfer_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("cAlreadySeen");
    QTest::addColumn<QList<int>>("selectors");
    QTest::addColumn<QList<QByteArray>>("script");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QList<int>>("progress");

    const QList<int> large{0};
    const QList<int> small{1};

    QTest::addRow("C: CRC-16, last block padded")
        << 1500 << false << large << QList<QByteArray>{C, ACK, ACK, ACK} << true << 0
        << "STX1 STX2 EOT" << QList<int>{1024, 2048};
    QTest::addRow("NAK: 8-bit checksum")
        << 1500 << false << large << QList<QByteArray>{NAK, ACK, ACK, ACK} << false << 0
        << "STX1 STX2 EOT" << QList<int>{1024, 2048};
    QTest::addRow("exact multiple: one more all-pad block")
        << 2048 << false << large << QList<QByteArray>{C, ACK, ACK, ACK, ACK} << true << 0
        << "STX1 STX2 STX3 EOT" << QList<int>{1024, 2048, 3072};
    QTest::addRow("empty image: one all-pad block")
        << 0 << false << large << QList<QByteArray>{C, ACK, ACK} << true << 0 << "STX1 EOT"
        << QList<int>{1024};
    QTest::addRow("C already seen: first block at once")
        << 1500 << true << large << QList<QByteArray>{ACK, ACK, ACK} << true << 0 << "STX1 STX2 EOT"
        << QList<int>{1024, 2048};
    // The three noise bytes and the time-out use four of the attempts; the C on the fifth starts
    // the transfer.
    QTest::addRow("noise before the C uses attempts")
        << 10 << false << large
        << QList<QByteArray>{QByteArray("\x80"), "X", QByteArray(1, '\0'), TIMEOUT, C, ACK, ACK}
        << true << 0 << "STX1 EOT" << QList<int>{1024};
    // An empty script times out every wait.
    QTest::addRow("no sync: 16 attempts, three CAN")
        << 10 << false << large << QList<QByteArray>{} << true << int(Xmodem::NoSync)
        << "CAN CAN CAN" << QList<int>{};
    QTest::addRow("sync on the 16th attempt")
        << 10 << false << large << (repeated(TIMEOUT, 15) << C << ACK << ACK) << true << 0
        << "STX1 EOT" << QList<int>{1024};

    // A receiver that cancels refuses the image: its own result, never
    // taken for a line that went quiet.
    QTest::addRow("CAN CAN during sync: refused")
        << 10 << false << large << QList<QByteArray>{CAN, CAN} << true << int(Xmodem::Refused)
        << "ACK" << QList<int>{};
    QTest::addRow("CAN CAN in one burst during sync: refused")
        << 10 << false << large << QList<QByteArray>{CAN + CAN} << true << int(Xmodem::Refused)
        << "ACK" << QList<int>{};
    // CAN followed by another byte is one failed attempt, not a refusal. The 14 time-outs plus
    // that one make 15, and the C on the 16th still syncs.
    QTest::addRow("CAN then other byte: one attempt used")
        << 10 << false << large << (repeated(TIMEOUT, 14) << CAN << "X" << C << ACK << ACK) << true
        << 0 << "STX1 EOT" << QList<int>{1024};
    // Here the CAN and X use up the 16th attempt, so the C after them is never read.
    QTest::addRow("CAN then other byte on the last attempt")
        << 10 << false << large << (repeated(TIMEOUT, 15) << CAN << "X" << C) << true
        << int(Xmodem::NoSync) << "CAN CAN CAN" << QList<int>{};
    // The burst counts as one failed attempt. The NAK then asks for checksums, hence crc false.
    QTest::addRow("CAN and other byte in one burst")
        << 10 << false << large << QList<QByteArray>{CAN + "X", NAK, ACK, ACK} << false << 0
        << "STX1 EOT" << QList<int>{1024};

    QTest::addRow("NAK'd block sent again")
        << 1500 << false << large << QList<QByteArray>{C, NAK, ACK, ACK, ACK} << true << 0
        << "STX1 STX1 STX2 EOT" << QList<int>{1024, 2048};
    // NAK, time-out, 0x86 and a stray C each fail one attempt, and the ACK on the fifth send is
    // accepted.
    QTest::addRow("fifth attempt acknowledged")
        << 10 << false << large
        << QList<QByteArray>{C, NAK, TIMEOUT, QByteArray("\x86"), "C", ACK, ACK} << true << 0
        << "STX1 STX1 STX1 STX1 STX1 EOT" << QList<int>{1024};
    // The last ACK is never read: the fifth failure ends the block.
    QTest::addRow("five failures: three CAN")
        << 1500 << false << large << QList<QByteArray>{C, NAK, TIMEOUT, NAK, NAK, NAK, ACK} << true
        << int(Xmodem::NotAcknowledged) << "STX1 STX1 STX1 STX1 STX1 CAN CAN CAN" << QList<int>{};
    // The first byte of the burst acknowledges STX1. The other two are dropped, so STX2 meets the
    // NAK and goes out again.
    QTest::addRow("ACK with more bytes: the rest dropped")
        << 1500 << false << large << QList<QByteArray>{C, ACK + ACK + ACK, NAK, ACK, ACK} << true
        << 0 << "STX1 STX2 STX2 EOT" << QList<int>{1024, 2048};
    // The sender answers a refusal with a single ACK. Progress holds only the block acknowledged
    // before it.
    QTest::addRow("CAN CAN after a block: refused")
        << 1500 << false << large << QList<QByteArray>{C, ACK, CAN, CAN} << true
        << int(Xmodem::Refused) << "STX1 STX2 ACK" << QList<int>{1024};
    QTest::addRow("CAN CAN in one burst after a block: refused")
        << 1500 << false << large << QList<QByteArray>{C, CAN + CAN} << true << int(Xmodem::Refused)
        << "STX1 ACK" << QList<int>{};
    QTest::addRow("CAN then other byte after a block: retried")
        << 10 << false << large << QList<QByteArray>{C, CAN, "X", ACK, ACK} << true << 0
        << "STX1 STX1 EOT" << QList<int>{1024};

    // Only an ACK of EOT is success: the receiver has closed and kept the
    // image. Anything else but a CAN gets another EOT.
    QTest::addRow("EOT answered by NAK, then ACK")
        << 10 << false << large << QList<QByteArray>{C, ACK, NAK, ACK} << true << 0
        << "STX1 EOT EOT" << QList<int>{1024};
    QTest::addRow("EOT answered by NAK, then silence")
        << 10 << false << large << QList<QByteArray>{C, ACK, NAK} << true
        << int(Xmodem::EotNotAcknowledged) << "STX1 EOT EOT" << QList<int>{1024};
    QTest::addRow("EOT answered by another byte, then ACK")
        << 10 << false << large << QList<QByteArray>{C, ACK, "X", ACK} << true << 0
        << "STX1 EOT EOT" << QList<int>{1024};
    QTest::addRow("EOT answered by CAN: refused")
        << 10 << false << large << QList<QByteArray>{C, ACK, CAN} << true << int(Xmodem::Refused)
        << "STX1 EOT ACK" << QList<int>{1024};
    QTest::addRow("EOT answered by CAN CAN: refused")
        << 10 << false << large << QList<QByteArray>{C, ACK, CAN + CAN} << true
        << int(Xmodem::Refused) << "STX1 EOT ACK" << QList<int>{1024};
    QTest::addRow("EOT answered by ACK with more bytes")
        << 10 << false << large << QList<QByteArray>{C, ACK, ACK + CAN} << true << 0 << "STX1 EOT"
        << QList<int>{1024};
    QTest::addRow("EOT answered by NUL, then ACK")
        << 10 << false << large << QList<QByteArray>{C, ACK, QByteArray(1, '\0'), ACK} << true << 0
        << "STX1 EOT EOT" << QList<int>{1024};
    QTest::addRow("EOT unanswered")
        << 10 << false << large << QList<QByteArray>{C, ACK} << true
        << int(Xmodem::EotNotAcknowledged) << "STX1 EOT" << QList<int>{1024};

    // 300 bytes in 256-byte blocks: 512, the second block padded.
    QTest::addRow("SOH: 256-byte blocks")
        << 300 << false << small << QList<QByteArray>{C, ACK, ACK, ACK} << true << 0
        << "SOH1 SOH2 EOT" << QList<int>{256, 512};
    // 512 fills two blocks exactly, so a third all-pad block follows.
    QTest::addRow("SOH with checksum")
        << 512 << false << small << QList<QByteArray>{NAK, ACK, ACK, ACK, ACK} << false << 0
        << "SOH1 SOH2 SOH3 EOT" << QList<int>{256, 512, 768};
    // 1024 + 256 + 256 = 1536 covers the 1500 bytes, so three blocks go out, and progress follows
    // the mixed sizes.
    QTest::addRow("block size read before every block")
        << 1500 << false << QList<int>{0, 1} << QList<QByteArray>{C, ACK, ACK, ACK, ACK} << true
        << 0 << "STX1 SOH2 SOH3 EOT" << QList<int>{1024, 1280, 1536};

    // 256 * 1024 + 1 bytes take 257 blocks, numbered 1 to 255, then 0 and 1. The C starts the
    // transfer and 258 ACKs answer 257 blocks plus the EOT.
    QTest::addRow("257 blocks: numbers wrap 255 -> 0")
        << 256 * 1024 + 1 << false << large << (QList<QByteArray>{C} << repeated(ACK, 258)) << true
        << 0 << blockTokens("STX", 1, 255) + " STX0 STX1 EOT" << steps(1024, 257);
}

void TestXmodemSender::transfer()
{
    QFETCH(int, length);
    QFETCH(bool, cAlreadySeen);
    QFETCH(QList<int>, selectors);
    QFETCH(QList<QByteArray>, script);
    QFETCH(bool, crc);
    QFETCH(int, result);
    QFETCH(QString, wire);
    QFETCH(QList<int>, progress);

    const QByteArray image = imageOf(length);
    ScriptedChannel channel;
    channel.script = script;
    channel.selectors = selectors;

    QCOMPARE(xmodem_send(channel, image.constData(), image.size(), cAlreadySeen), result);

    QString fault;
    QCOMPARE(decode(channel.writes, image, crc, &fault), wire);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(channel.progress, progress);

    // The operator hears of the start, and of a failed sync; nothing else.
    QStringList log{QStringLiteral("Send Image File length = %1").arg(length),
                    QStringLiteral("wait for sync signal...")};
    if (result == Xmodem::NoSync)
        log << QStringLiteral("xmodem no sync detected, fail");
    QCOMPARE(channel.log, log);
}

void TestXmodemSender::paddingBlockCheckFields_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("selector");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("check");

    // Expected values from Python's binascii.crc_hqx(data, 0) and sum(data) % 256.
    QTest::addRow("1024 x 0x1A, CRC") << QByteArray() << 0 << C << QByteArray("\xfc\x96");
    QTest::addRow("1024 x 0x1A, checksum") << QByteArray() << 0 << NAK << QByteArray(1, '\0');
    QTest::addRow("256 x 0x1A, CRC") << QByteArray() << 1 << C << QByteArray("\x83\xc2");
    QTest::addRow("123456789 padded to 1024, CRC")
        << QByteArray("123456789") << 0 << C << QByteArray("\xd0\x8f");
    QTest::addRow("123456789 padded to 1024, checksum")
        << QByteArray("123456789") << 0 << NAK << QByteArray("\xf3");
    QTest::addRow("123456789 padded to 256, CRC")
        << QByteArray("123456789") << 1 << C << QByteArray("\x40\x4f");
}

void TestXmodemSender::paddingBlockCheckFields()
{
    QFETCH(QByteArray, image);
    QFETCH(int, selector);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, check);

    ScriptedChannel channel;
    channel.selectors = {selector};
    // The request picks CRC or checksum. One ACK answers the single block and one the EOT.
    channel.script = {request, ACK, ACK};
    QCOMPARE(xmodem_send(channel, image.constData(), image.size(), false), 0);

    const int size = selector ? 256 : 1024;
    // The expected first frame: header, block 1 and its complement 255 - 1, the padded data, then
    // the check bytes. Comparing as hex shows which byte differs.
    QByteArray frame(1, selector ? Xmodem::SOH : Xmodem::STX);
    frame += "\x01\xfe" + image + QByteArray(size - image.size(), 0x1A) + check;
    QVERIFY(!channel.writes.isEmpty());
    QCOMPARE(channel.writes.first().toHex(), frame.toHex());
}

void TestXmodemSender::waits_data()
{
    QTest::addColumn<bool>("cAlreadySeen");
    QTest::addColumn<QList<QByteArray>>("script");
    QTest::addColumn<QList<int>>("waits");

    // One time-out in the 1000 ms sync wait, then the C. Each send of the block waits 500 ms, once
    // NAK'd and once acknowledged, and the EOT waits 10000 ms.
    QTest::addRow("sync, block, EOT") << false << QList<QByteArray>{TIMEOUT, C, NAK, ACK, ACK}
                                      << QList<int>{1000, 1000, 500, 500, 10000};
    QTest::addRow("C already seen: no sync wait")
        << true << QList<QByteArray>{ACK, ACK} << QList<int>{500, 10000};
    QTest::addRow("second CAN awaited 1000 ms during sync")
        << false << QList<QByteArray>{CAN, CAN} << QList<int>{1000, 1000};
    QTest::addRow("second CAN awaited 1000 ms after a block")
        << true << QList<QByteArray>{CAN, CAN} << QList<int>{500, 1000};
    // The repeat waits for what is left of the first EOT's wait.
    QTest::addRow("EOT repeated after NUL")
        << true << QList<QByteArray>{ACK, QByteArray(1, '\0'), TIMEOUT}
        << QList<int>{500, 10000, 10000 - ScriptedChannel::AnswerMs};
}

void TestXmodemSender::waits()
{
    QFETCH(bool, cAlreadySeen);
    QFETCH(QList<QByteArray>, script);
    QFETCH(QList<int>, waits);

    const QByteArray image = imageOf(10);
    ScriptedChannel channel;
    channel.script = script;
    // The result does not matter here; only the time-out of each wait in order is compared.
    xmodem_send(channel, image.constData(), image.size(), cAlreadySeen);
    QCOMPARE(channel.waits, waits);
}

void TestXmodemSender::eotWaitBoundsTheRepeats_data()
{
    QTest::addColumn<QList<QByteArray>>("script");
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<QByteArray>("endless");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("eots");

    const QByteArray NUL(1, '\0');
    const int wait = Xmodem::EotReplyWaitMs;
    const int answer = ScriptedChannel::AnswerMs;

    QTest::addRow("occasional NULs: each gets its repeat")
        << QList<QByteArray>{ACK, NUL, NUL, ACK} << QList<int>{} << QByteArray() << 0 << 3;
    // The NUL arrives with 1000 ms of the EOT wait left. The repeated EOT waits only those 1000
    // ms, and an ACK 999 ms into them still counts, while 1001 ms in is too late.
    QTest::addRow("NUL late in the wait, repeat answered in what is left")
        << QList<QByteArray>{ACK, NUL, ACK} << QList<int>{answer, wait - 1000, 999} << QByteArray()
        << 0 << 2;
    QTest::addRow("NUL late in the wait, repeat answered after it")
        << QList<QByteArray>{ACK, NUL, ACK} << QList<int>{answer, wait - 1000, 1001} << QByteArray()
        << int(Xmodem::EotNotAcknowledged) << 2;
    // The NUL arrives exactly as the wait runs out, so no time is left for a repeat.
    QTest::addRow("NUL as the wait runs out: no repeat")
        << QList<QByteArray>{ACK, NUL} << QList<int>{answer, wait} << QByteArray()
        << int(Xmodem::EotNotAcknowledged) << 1;
    // Without a bound the sender would still be sending EOT when this
    // receiver falls silent a minute later.
    QTest::addRow("NUL for ever: every one repeated until the wait is used up")
        << QList<QByteArray>{ACK} << QList<int>{} << NUL << int(Xmodem::EotNotAcknowledged)
        << wait / answer;
    QTest::addRow("NAK for ever: the same bound")
        << QList<QByteArray>{ACK} << QList<int>{} << NAK << int(Xmodem::EotNotAcknowledged)
        << wait / answer;
}

void TestXmodemSender::eotWaitBoundsTheRepeats()
{
    QFETCH(QList<QByteArray>, script);
    QFETCH(QList<int>, delays);
    QFETCH(QByteArray, endless);
    QFETCH(int, result);
    QFETCH(int, eots);

    const QByteArray image = imageOf(10);
    ScriptedChannel channel;
    channel.script = script;
    channel.delays = delays;
    channel.endless = endless;
    channel.endlessUntilMs = 60000;

    // With the C already seen, the first script entry acknowledges the only block, so the first
    // EOT is the second write.
    QCOMPARE(xmodem_send(channel, image.constData(), image.size(), true), result);
    const int firstEot = channel.writes.indexOf(QByteArray(1, Xmodem::EOT));
    QCOMPARE(firstEot, 1);
    QCOMPARE(channel.writes.count(QByteArray(1, Xmodem::EOT)), eots);
    // Apart from the block, every write is an EOT: no CAN or other byte ends the phase.
    QCOMPARE(channel.writes.size(), 1 + eots);
    // The whole end of the transfer fits into the one wait.
    const qint64 eotPhase = channel.now - channel.writeTimes.at(firstEot);
    QVERIFY2(eotPhase <= Xmodem::EotReplyWaitMs, qPrintable(QString::number(eotPhase)));
}

void TestXmodemSender::hostileReceiverEndsTheTransfer_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("cAlreadySeen");
    // Even seeds start with the C already seen, odd ones with a sync.
    for (quint32 seed = 1; seed <= 6; ++seed)
        QTest::addRow("random bursts %u", seed) << seed << (seed % 2 == 0);
}

void TestXmodemSender::hostileReceiverEndsTheTransfer()
{
    QFETCH(quint32, seed);
    QFETCH(bool, cAlreadySeen);

    // Bursts of random bytes with the protocol's own bytes overrepresented.
    QRandomGenerator generator(seed);
    const QByteArray favourites("C\x06\x15\x18\x04", 5);
    ScriptedChannel channel;
    for (int i = 0; i < 300; ++i) {
        QByteArray burst;
        // Zero to three bytes per burst, so about a quarter of the waits time out. Once the 300
        // entries are used up every wait times out, so the run always ends.
        const int length = generator.bounded(4);
        for (int j = 0; j < length; ++j) {
            burst += generator.bounded(2) ? favourites.at(generator.bounded(favourites.size()))
                                          : char(generator.bounded(256));
        }
        channel.script << burst;
    }
    const QByteArray image = imageOf(5000);
    const int result = xmodem_send(channel, image.constData(), image.size(), cAlreadySeen);
    // A CAN pair in the noise is the receiver refusing the image.
    QVERIFY2(result == Xmodem::Ok || result == Xmodem::EotNotAcknowledged ||
                 result == Xmodem::NoSync || result == Xmodem::NotAcknowledged ||
                 result == Xmodem::Refused,
             qPrintable(QString::number(result)));
    // Whatever the noise did, no block went out with the wrong data or
    // number: decode() follows the offsets and checks every frame.
    const bool crc = channel.writes.isEmpty() || channel.writes.first().size() != 1028;
    QString fault;
    // The token string is not compared, since the noise decides it; only a fault fails the case.
    decode(channel.writes, image, crc, &fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestXmodemSender::ownerStopCancels_data()
{
    QTest::addColumn<QList<QByteArray>>("script");
    QTest::addColumn<int>("stopAfterWrites");
    QTest::addColumn<QString>("tokens");

    // Stop is requested from the start, so the sender cancels before any block.
    QTest::newRow("during sync") << QList<QByteArray>{TIMEOUT, TIMEOUT} << 0
                                 << QStringLiteral("CAN CAN CAN");
    QTest::newRow("after an acknowledged block")
        << QList<QByteArray>{C, ACK, ACK, ACK} << 2 << QStringLiteral("STX1 STX2 CAN CAN CAN");
    // STX1 is NAK'd, and the stop seen before the next attempt sends the three CANs instead of
    // another STX1.
    QTest::newRow("between attempts of a block")
        << QList<QByteArray>{C, NAK, NAK} << 1 << QStringLiteral("STX1 CAN CAN CAN");
}

void TestXmodemSender::ownerStopCancels()
{
    QFETCH(QList<QByteArray>, script);
    QFETCH(int, stopAfterWrites);
    QFETCH(QString, tokens);

    const QByteArray image = imageOf(5000);
    ScriptedChannel channel;
    channel.script = script;
    channel.stopAfterWrites = stopAfterWrites;
    QCOMPARE(xmodem_send(channel, image.constData(), image.size(), false), int(Xmodem::Stopped));
    QString fault;
    QCOMPARE(decode(channel.writes, image, true, &fault), tokens);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

QTEST_GUILESS_MAIN(TestXmodemSender)
#include "tst_xmodemsender.moc"
