// The simulated speaker's Xmodem receiver, fed directly: what a sender
// writes goes in through feed(), what the receiver answers is collected.
#include "crc16.h"
#include "xmodemreceiver.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

namespace {

// This is the upper bound for every QTRY wait on the receiver's timers. It is far above the 20 ms
// request interval and the 100 ms idle timeout that the tests set.
constexpr int WaitMs = 5000;

// These are the Xmodem control bytes. Two CANs in a row are what the receiver writes when it
// cancels.
const QByteArray ACK("\x06");
const QByteArray NAK("\x15");
const QByteArray CAN2("\x18\x18");
const QByteArray EOT("\x04");

// The same size and seed always give the same bytes. The faults test relies on this when it
// rebuilds the expected image from dataOf(1024, 1) and dataOf(1024, 2).
QByteArray dataOf(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(seed)};
    for (char &byte : data)
        byte = char(generator.bounded(256));
    return data;
}

// One block as a sender puts it on the line.
QByteArray frame(quint8 number, const QByteArray &data, bool crc = true)
{
    // Only 1024-byte data gets STX. The 128- and 256-byte blocks both go out under SOH, so the
    // receiver's setSohBlockSize decides how long an SOH block is.
    QByteArray f(1, data.size() == 1024 ? '\x02' : '\x01');
    f += char(number);
    // The complement byte is derived from the block number; block 2 gets 0xFD.
    f += char(0xFF - number);
    f += data;
    if (crc) {
        // The CRC follows the data with its high byte first.
        const quint16 check = crc16Xmodem(data);
        f += char(check >> 8);
        f += char(check & 0xFF);
    } else {
        // The checksum is the sum of the data bytes modulo 256, held in one byte. The frame is
        // therefore one byte shorter than its CRC form.
        quint8 sum = 0;
        for (char byte : data)
            sum = quint8(sum + quint8(byte));
        f += char(sum);
    }
    return f;
}

// A receiver with its answers collected.
struct Harness
{
    // Everything the receiver writes is appended to written. The finished spy records the signal's
    // arguments, which are success and the image.
    XmodemReceiver receiver;
    QByteArray written;
    QSignalSpy finished{&receiver, &XmodemReceiver::finished};

    Harness()
    {
        receiver.setWriter([this](const QByteArray &bytes) { written += bytes; });
    }
    // Success requires exactly one finished signal whose first argument is true. With no signal
    // the && stops early, so ok() is safe to call before the transfer ends.
    bool ok() const { return finished.count() == 1 && finished.at(0).at(0).toBool(); }
    // This needs at least one recorded finished signal.
    QByteArray image() const { return finished.at(0).at(1).toByteArray(); }
};

} // namespace

class TestXmodemReceiver : public QObject
{
    Q_OBJECT

private slots:
    void requests_data();
    void requests();
    void transfer_data();
    void transfer();
    void faults_data();
    void faults();
    void faultsFireOncePerTransfer();
    void blockNumbersWrap();
    void partialBlockIsNakedAfterItsTimeOut();
    void quietSenderEndsTheTransfer();
    void lineRateDelaysTheAck();
    void hostileInput_data();
    void hostileInput();
};

// The written column is everything the receiver writes once its requests run out. It writes one C
// per request in CRC mode and one NAK in checksum mode. alreadySent suppresses the first request,
// so a limit of 3 yields "CC". With neverSync nothing is written.
void TestXmodemReceiver::requests_data()
{
    QTest::addColumn<bool>("checksum");
    QTest::addColumn<bool>("alreadySent");
    QTest::addColumn<bool>("neverSync");
    QTest::addColumn<QByteArray>("written");

    QTest::addRow("CRC") << false << false << false << QByteArray("CCC");
    QTest::addRow("checksum") << true << false << false << QByteArray("\x15\x15\x15");
    QTest::addRow("first C sent by the host") << false << true << false << QByteArray("CC");
    QTest::addRow("never sync") << false << false << true << QByteArray();
}

void TestXmodemReceiver::requests()
{
    QFETCH(bool, checksum);
    QFETCH(bool, alreadySent);
    QFETCH(bool, neverSync);
    QFETCH(QByteArray, written);

    Harness h;
    h.receiver.setChecksumMode(checksum);
    h.receiver.setNeverSync(neverSync);
    // With a 20 ms interval and a limit of 3, the receiver gives up in well under WaitMs.
    h.receiver.setRequestInterval(20);
    h.receiver.setRequestLimit(3);
    h.receiver.begin(alreadySent);
    QVERIFY(h.receiver.isActive());
    // Right after begin() only the first request has been written, or none when the host already
    // sent it or sync is off.
    QCOMPARE(h.written, written.left(alreadySent || neverSync ? 0 : 1));

    QTRY_COMPARE_WITH_TIMEOUT(h.finished.count(), 1, WaitMs);
    QVERIFY(!h.ok());
    QVERIFY(!h.receiver.isActive());
    QCOMPARE(h.written, written);
}

void TestXmodemReceiver::transfer_data()
{
    QTest::addColumn<bool>("checksum");
    QTest::addColumn<int>("sohSize");
    QTest::addColumn<QList<QByteArray>>("feeds");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("image");

    // Each block gets a different seed, so a block stored twice or in the wrong place changes the
    // image.
    const QByteArray a = dataOf(1024, 1);
    const QByteArray b = dataOf(1024, 2);
    const QByteArray s1 = dataOf(256, 3);
    const QByteArray s2 = dataOf(256, 4);
    const QByteArray t1 = dataOf(128, 5);
    const QByteArray t2 = dataOf(128, 6);
    QByteArray badCrc = frame(2, b);
    // Offset 100 lies in the data, after the 3-byte header. The flipped bit therefore breaks only
    // the CRC.
    badCrc[100] = char(badCrc.at(100) ^ 0x01);
    QByteArray badComplement = frame(2, b);
    // The complement byte of block 2 should be 0xFD; here it is 0x00, so the header fails its
    // check.
    badComplement[2] = 0x00;

    QTest::addRow("CRC, 1024-byte blocks")
        << false << 256 << QList<QByteArray>{frame(1, a), frame(2, b), EOT} << ACK + ACK + ACK
        << true << a + b;
    QTest::addRow("checksum") << true << 256
                              << QList<QByteArray>{frame(1, a, false), frame(2, b, false), EOT}
                              << ACK + ACK + ACK << true << a + b;
    QTest::addRow("256-byte SOH blocks")
        << false << 256 << QList<QByteArray>{frame(1, s1), frame(2, s2), EOT} << ACK + ACK + ACK
        << true << s1 + s2;
    // With an SOH size of 128, the two 128-byte tail blocks are the right length for this
    // receiver.
    QTest::addRow("1K blocks then 128-byte SOH tail")
        << false << 128 << QList<QByteArray>{frame(1, a), frame(2, t1), frame(3, t2), EOT}
        << ACK + ACK + ACK + ACK << true << a + t1 + t2;
    // The receiver has to split two frames and the EOT out of one buffer and answer each of them.
    QTest::addRow("everything in one feed")
        << false << 256 << QList<QByteArray>{frame(1, a) + frame(2, b) + EOT} << ACK + ACK + ACK
        << true << a + b;
    // The repeated block 1 gets an ACK again, but its data is appended only once.
    QTest::addRow("duplicate re-acknowledged, kept once")
        << false << 256 << QList<QByteArray>{frame(1, a), frame(1, a), frame(2, b), EOT}
        << ACK + ACK + ACK + ACK << true << a + b;
    QTest::addRow("bad CRC: NAK, then the block again")
        << false << 256 << QList<QByteArray>{frame(1, a), badCrc, frame(2, b), EOT}
        << ACK + NAK + ACK + ACK << true << a + b;
    QTest::addRow("bad complement: NAK")
        << false << 256 << QList<QByteArray>{frame(1, a), badComplement, frame(2, b), EOT}
        << ACK + NAK + ACK + ACK << true << a + b;
    // A checksum frame is 1028 bytes, one short of a 1029-byte CRC frame. The extra zero completes
    // the length, the CRC check fails, and the receiver answers NAK while it keeps waiting.
    QTest::addRow("checksum block to a CRC receiver: NAK")
        << false << 256 << QList<QByteArray>{frame(1, a, false) + QByteArray(1, '\x00')} << NAK
        << false << QByteArray();
    // Bytes before the first block header are skipped without any answer.
    QTest::addRow("noise before the first block skipped")
        << false << 256 << QList<QByteArray>{"\x00\xff+ok\r\n", frame(1, a), EOT} << ACK + ACK
        << true << a;
    QTest::addRow("EOT before any block ignored")
        << false << 256 << QList<QByteArray>{EOT, frame(1, a), EOT} << ACK + ACK << true << a;
    // Block 3 arriving after block 1 means a block was lost. The receiver cancels and keeps the
    // image it has so far.
    QTest::addRow("block lost: CAN CAN")
        << false << 256 << QList<QByteArray>{frame(1, a), frame(3, b)} << ACK + CAN2 << false << a;
    QTest::addRow("first block not number 1: CAN CAN")
        << false << 256 << QList<QByteArray>{frame(0, a)} << CAN2 << false << QByteArray();
    // The sender's cancel is recognised across reads, and the receiver writes nothing in answer to
    // it.
    QTest::addRow("sender cancels")
        << false << 256 << QList<QByteArray>{frame(1, a), "\x18", "\x18\x18"} << ACK << false << a;
    // A block whose header was damaged on the line is noise, EOT bytes in
    // its data included, whether they end a read or not. Fill and the EOT
    // byte are chosen so that no other protocol byte follows the header
    // (CRC 0x2A8E, by Python's binascii.crc_hqx).
    QByteArray withEot(1024, 'x');
    withEot[10] = '\x04';
    // After four blocks, block 5 is the one expected. Overwriting its start byte leaves the frame
    // with no SOH or STX header.
    QByteArray damaged = frame(5, withEot);
    damaged[0] = 'Z';
    const QList<QByteArray> firstFour{frame(1, a), frame(2, b), frame(3, a), frame(4, b)};
    const QByteArray fourAcks = ACK + ACK + ACK + ACK;
    QTest::addRow("damaged header: EOT in its data is noise")
        << false << 256 << firstFour + QList<QByteArray>{damaged, frame(5, withEot), EOT}
        << fourAcks + ACK + ACK << true << a + b + a + b + withEot;
    // The damaged frame is cut after 14 bytes, which is 3 header bytes plus data bytes 0 to 10.
    // The first read therefore ends exactly on the EOT byte.
    QTest::addRow("damaged header: EOT ending a read is noise")
        << false << 256
        << firstFour + QList<QByteArray>{damaged.left(14), damaged.mid(14), frame(5, withEot), EOT}
        << fourAcks + ACK + ACK << true << a + b + a + b + withEot;
    QByteArray headerIsEot = damaged;
    // Even with its first byte turned into EOT, the frame must not end the transfer. The next
    // answers are still an ACK for block 5 and one for the real EOT.
    headerIsEot[0] = '\x04';
    QTest::addRow("header damaged into EOT")
        << false << 256 << firstFour + QList<QByteArray>{headerIsEot, frame(5, withEot), EOT}
        << fourAcks + ACK + ACK << true << a + b + a + b + withEot;
    // A lone CAN followed by some other byte is treated as noise rather than a cancel.
    QTest::addRow("single CAN is noise")
        << false << 256 << QList<QByteArray>{frame(1, a), "\x18", "x", frame(2, b), EOT}
        << ACK + ACK + ACK << true << a + b;
}

void TestXmodemReceiver::transfer()
{
    QFETCH(bool, checksum);
    QFETCH(int, sohSize);
    QFETCH(QList<QByteArray>, feeds);
    QFETCH(QByteArray, answers);
    QFETCH(bool, ok);
    QFETCH(QByteArray, image);

    Harness h;
    h.receiver.setChecksumMode(checksum);
    h.receiver.setSohBlockSize(sohSize);
    h.receiver.begin();
    // The request is what begin() wrote before any feed: C in CRC mode, NAK in checksum mode.
    const QByteArray request = h.written;
    QCOMPARE(request, QByteArray(checksum ? "\x15" : "C"));
    for (const QByteArray &bytes : feeds)
        h.receiver.feed(bytes);

    // The answers are compared as spaced hex, so a mismatch shows readable bytes instead of
    // control characters.
    QCOMPARE(h.written.mid(request.size()).toHex(' '), answers.toHex(' '));
    // A failed row without a finished signal is the checksum-to-CRC case, where the receiver is
    // still waiting for a good block.
    if (!ok && h.finished.isEmpty())
        QVERIFY(h.receiver.isActive()); // still waiting for a good block
    else
        QCOMPARE(h.finished.count(), 1);
    if (h.finished.count() == 1) {
        QCOMPARE(h.ok(), ok);
        QVERIFY(h.image() == image);
        QVERIFY(!h.receiver.isActive());
    }
    // The receiver's own image holds what it has taken so far, even when it fails; in the
    // lost-block row that is block 1.
    QVERIFY(h.receiver.image() == image);
}

void TestXmodemReceiver::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QList<QByteArray>>("feeds");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("ends"); // the transfer is over after the feeds

    const QByteArray a = dataOf(1024, 1);
    const QByteArray b = dataOf(1024, 2);
    // The second EOT only matters to the two EOT fault rows; the others finish on the first one.
    const QList<QByteArray> twoEots{frame(1, a), frame(2, b), EOT, EOT};

    QTest::addRow("NAK block 2 once")
        << "nak" << QList<QByteArray>{frame(1, a), frame(2, b), frame(2, b), EOT}
        << ACK + NAK + ACK + ACK << true << true;
    // The lost ACK means block 2 is answered with nothing the first time. Its repeat then gets the
    // ACK, giving three ACKs in all.
    QTest::addRow("lose the ACK of block 2 once")
        << "lose" << QList<QByteArray>{frame(1, a), frame(2, b), frame(2, b), EOT}
        << ACK + ACK + ACK << true << true;
    QTest::addRow("cancel at block 2")
        << "cancel" << QList<QByteArray>{frame(1, a), frame(2, b)} << ACK + CAN2 << false << true;
    QTest::addRow("cancel at EOT: every block taken, the image refused")
        << "cancel-eot" << QList<QByteArray>{frame(1, a), frame(2, b), EOT} << ACK + ACK + CAN2
        << false << true;
    QTest::addRow("NAK the first EOT, ACK the second")
        << "eot-nak" << twoEots << ACK + ACK + NAK + ACK << true << true;
    // Every EOT is answered with X instead of ACK or NAK, so the transfer never finishes.
    QTest::addRow("answer every EOT with another byte: never over")
        << "eot-answer" << twoEots << ACK + ACK + "XX" << false << false;
}

void TestXmodemReceiver::faults()
{
    QFETCH(QString, fault);
    QFETCH(QList<QByteArray>, feeds);
    QFETCH(QByteArray, answers);
    QFETCH(bool, ok);
    QFETCH(bool, ends);

    Harness h;
    if (fault == "nak")
        h.receiver.setNakBlockOnce(2);
    else if (fault == "lose")
        h.receiver.setLoseAckOnce(2);
    else if (fault == "cancel-eot")
        h.receiver.setCancelAtEot(true);
    else if (fault == "eot-nak")
        h.receiver.setEotNaks(1);
    else if (fault == "eot-answer")
        h.receiver.setEotAnswer('X');
    else
        h.receiver.setCancelAtBlock(2);
    h.receiver.begin();
    // Clearing written drops the initial request, so the comparison sees only the answers to the
    // feeds.
    h.written.clear();
    for (const QByteArray &bytes : feeds)
        h.receiver.feed(bytes);

    QCOMPARE(h.written.toHex(' '), answers.toHex(' '));
    QCOMPARE(h.finished.count(), ends ? 1 : 0);
    QCOMPARE(h.receiver.isActive(), !ends);
    QCOMPARE(h.ok(), ok);
    if (ok)
        QVERIFY(h.image() == dataOf(1024, 1) + dataOf(1024, 2));
}

// A fault set once fires once in each transfer started by begin(), not once for the receiver's
// lifetime. It stays active until clearFaults().
void TestXmodemReceiver::faultsFireOncePerTransfer()
{
    const QByteArray a = dataOf(1024, 1);
    Harness h;
    h.receiver.setNakBlockOnce(1);
    for (int transfer = 0; transfer < 2; ++transfer) {
        h.receiver.begin();
        h.written.clear();
        h.receiver.feed(frame(1, a));
        h.receiver.feed(frame(1, a));
        h.receiver.feed(EOT);
        // The first copy of block 1 gets a NAK, the repeat gets an ACK, and the EOT gets an ACK.
        QCOMPARE(h.written, NAK + ACK + ACK);
    }
    h.receiver.clearFaults();
    h.receiver.begin();
    h.written.clear();
    h.receiver.feed(frame(1, a));
    QCOMPARE(h.written, ACK);
}

// quint8(i) wraps after 255, so block 256 goes out as number 0 and block 257 as 1. There are 300
// block ACKs plus one for the EOT, which makes 301.
void TestXmodemReceiver::blockNumbersWrap()
{
    Harness h;
    h.receiver.setSohBlockSize(128);
    h.receiver.begin();
    QByteArray expected;
    for (int i = 1; i <= 300; ++i) {
        const QByteArray data = dataOf(128, i);
        expected += data;
        h.receiver.feed(frame(quint8(i), data));
    }
    h.receiver.feed(EOT);
    QCOMPARE(h.written, "C" + QByteArray(301, '\x06'));
    QVERIFY(h.ok());
    QVERIFY(h.image() == expected);
}

void TestXmodemReceiver::partialBlockIsNakedAfterItsTimeOut()
{
    const QByteArray a = dataOf(1024, 1);
    const QByteArray b = dataOf(1024, 2);
    Harness h;
    h.receiver.begin();
    h.receiver.feed(frame(1, a));
    // This is the first 500 of the frame's 1029 bytes, so no complete block has arrived.
    h.receiver.feed(frame(2, b).left(500)); // the rest is lost on the line
    QCOMPARE(h.written, "C" + ACK);
    // The partial block gets no answer until the receiver's block timer runs out and it sends a
    // NAK. After that, the full frame is accepted.
    QTRY_COMPARE_WITH_TIMEOUT(h.written, "C" + ACK + NAK, WaitMs);
    h.receiver.feed(frame(2, b));
    h.receiver.feed(EOT);
    QVERIFY(h.ok());
    QVERIFY(h.image() == a + b);
}

void TestXmodemReceiver::quietSenderEndsTheTransfer()
{
    Harness h;
    // After block 1 nothing more arrives. Once 100 ms pass, the receiver finishes with failure.
    h.receiver.setIdleTimeout(100);
    h.receiver.begin();
    h.receiver.feed(frame(1, dataOf(1024, 1)));
    QTRY_COMPARE_WITH_TIMEOUT(h.finished.count(), 1, WaitMs);
    QVERIFY(!h.ok());
}

void TestXmodemReceiver::lineRateDelaysTheAck()
{
    const QByteArray a = dataOf(1024, 1);
    Harness h;
    h.receiver.setLineRate(115200);
    h.receiver.begin();
    QElapsedTimer timer;
    timer.start();
    h.receiver.feed(frame(1, a));
    // The ACKs are paced at the line rate. Nothing is written during the feeds, and each ACK
    // follows the time its block took on the line.
    h.receiver.feed(frame(2, a)); // early: waits behind the first ACK
    QCOMPARE(h.written, QByteArray("C"));
    QTRY_COMPARE_WITH_TIMEOUT(h.written, "C" + ACK + ACK, WaitMs);
    // 1029 bytes of 10 bits at 115,200 baud take 89.3 ms; two blocks 178.6.
    QVERIFY2(timer.elapsed() >= 178, qPrintable(QString::number(timer.elapsed())));
}

void TestXmodemReceiver::hostileInput_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 8; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

void TestXmodemReceiver::hostileInput()
{
    QFETCH(quint32, seed);

    // Noise rich in the protocol's own bytes, in chunks of any size.
    QRandomGenerator generator(seed);
    // These favourite bytes are SOH, STX, EOT and CAN, plus 0xFE and 0xFF, which are the
    // complements of block numbers 1 and 0.
    const QByteArray favourites("\x01\x02\x04\x18\xfe\xff", 6);
    Harness h;
    // Odd seeds use 128-byte SOH blocks and even seeds 256. Every third seed uses checksum mode.
    h.receiver.setSohBlockSize(seed % 2 ? 128 : 256);
    h.receiver.setChecksumMode(seed % 3 == 0);
    int transfers = 0;
    for (int chunk = 0; chunk < 300; ++chunk) {
        // A new transfer is begun whenever the last one has ended, so the noise keeps reaching
        // fresh transfers.
        if (!h.receiver.isActive()) {
            h.receiver.begin();
            ++transfers;
        }
        QByteArray bytes;
        // Each chunk is between 1 and 1499 bytes.
        const int size = generator.bounded(1, 1500);
        for (int i = 0; i < size; ++i) {
            // About three bytes in four are random; the rest are drawn from the favourites.
            bytes += generator.bounded(4) ? char(generator.bounded(256))
                                          : favourites.at(generator.bounded(favourites.size()));
        }
        h.receiver.feed(bytes);
    }
    // Noise never passes for an image.
    for (const QList<QVariant> &result : h.finished)
        QVERIFY(!result.at(0).toBool());
    QVERIFY(transfers >= 1);
}

QTEST_GUILESS_MAIN(TestXmodemReceiver)
#include "tst_xmodemreceiver.moc"
