// The worker's serial primitives on a real pseudo-terminal: the test holds
// the master side and plays the speaker.
#include "ptymaster.h"
#include "serialprimitives.h"

#include <QtTest>

#include <atomic>
#include <thread>

#include <termios.h>

namespace {

constexpr int WaitMs = 5000;   // generous: the tests wait for events, never sleep
constexpr int SilenceMs = 200; // long enough for bytes in flight to show up
// A time-out that a wait ending at its quiet period never comes near.
constexpr int LongWaitMs = 20000;

// Keeps the operator's lines instead of tracing them.
class LoggingPrimitives : public SerialPrimitives
{
public:
    QStringList log;
    void logForOperator(const QString &line) override { log << line; }
};

} // namespace

class TestSerialPrimitives : public QObject
{
    Q_OBJECT

private slots:
    void readByteTakesTheFirstAndDropsTheRest_data();
    void readByteTakesTheFirstAndDropsTheRest();
    void notificationWhileNobodyWaits_data();
    void notificationWhileNobodyWaits();
    void waitForReplyCollectsTheBurst();
    void waitForReplyCutsOffAnEndlessBurst();
    void writesReachTheLineInOrder();
    void closedPortOnlyTraces();
    void openFailureLeavesNoPort();
    void modeTextDoesNotChangeTheSettings_data();
    void modeTextDoesNotChangeTheSettings();
    void vanishingPortEndsInTimeOuts();
    void closingDropsWhatCameBefore_data();
    void closingDropsWhatCameBefore();
    void closingLetsPendingOutputOut();
    void lineLostWithOutputPending_data();
    void lineLostWithOutputPending();
    void interruptEndsEveryWait();
};

void TestSerialPrimitives::readByteTakesTheFirstAndDropsTheRest_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("first");

    QTest::addRow("ACK and more") << QByteArray("\x06\x15"
                                                "C")
                                  << 0x06;
    QTest::addRow("one byte") << QByteArray("C") << int('C');
    QTest::addRow("NUL first") << QByteArray("\x00\x06", 2) << 0;
    // Read as a signed byte: 0x80 and above look like a time-out.
    QTest::addRow("0x90 first") << QByteArray("\x90\x06") << -0x70;
    QTest::addRow("0xFF first") << QByteArray("\xff") << -1;
}

void TestSerialPrimitives::readByteTakesTheFirstAndDropsTheRest()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, first);

    PtyMaster master;
    QVERIFY(master.isOpen());
    SerialPrimitives primitives;
    QVERIFY(primitives.open_serial_port(master.slaveName(), QString()));
    QVERIFY(master.write(bytes));
    QTRY_COMPARE_WITH_TIMEOUT(primitives.bytesWaiting(), bytes.size(), WaitMs);

    // Already waiting: a zero time-out still gets it.
    QCOMPARE(int(primitives.serial_read_byte(0)), first);
    QCOMPARE(primitives.bytesWaiting(), 0);
    QCOMPARE(int(primitives.serial_read_byte(SilenceMs)), -1);
}

void TestSerialPrimitives::notificationWhileNobodyWaits_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("woken");

    QTest::addRow("pending: ends the next wait") << "" << true;
    QTest::addRow("discard_input drops it with the data") << "discard" << false;
    QTest::addRow("read_all uses it up") << "read_all" << false;
    QTest::addRow("serial_read_byte uses it up") << "read_byte" << false;
}

void TestSerialPrimitives::notificationWhileNobodyWaits()
{
    QFETCH(QString, before);
    QFETCH(bool, woken);

    PtyMaster master;
    QVERIFY(master.isOpen());
    SerialPrimitives primitives;
    QVERIFY(primitives.open_serial_port(master.slaveName(), QString()));
    QVERIFY(master.write("+ok\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(primitives.bytesWaiting(), 5, WaitMs);

    if (before == "discard")
        primitives.discard_input();
    else if (before == "read_all")
        QCOMPARE(primitives.read_all(), QByteArray("+ok\r\n"));
    else if (before == "read_byte")
        QCOMPARE(int(primitives.serial_read_byte(0)), int('+'));

    // Not woken would mean waiting out the whole time-out.
    QCOMPARE(primitives.wait_for_data(woken ? WaitMs : SilenceMs), woken);
}

void TestSerialPrimitives::waitForReplyCollectsTheBurst()
{
    PtyMaster master;
    QVERIFY(master.isOpen());
    SerialPrimitives primitives;
    QVERIFY(primitives.open_serial_port(master.slaveName(), QString()));

    QVERIFY(!primitives.wait_for_reply(SilenceMs));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(master.write("+ok=V1.2\r\n"));
    QVERIFY(primitives.wait_for_reply(LongWaitMs));
    // The line went quiet after the burst: the wait ends a few ms later,
    // not when the time-out or its cut-off runs out.
    QVERIFY2(timer.elapsed() < LongWaitMs / 2, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(primitives.read_all(), QByteArray("+ok=V1.2\r\n"));
    QVERIFY(!primitives.wait_for_reply(SilenceMs));
}

void TestSerialPrimitives::waitForReplyCutsOffAnEndlessBurst()
{
    PtyMaster master;
    QVERIFY(master.isOpen());
    SerialPrimitives primitives;
    QVERIFY(primitives.open_serial_port(master.slaveName(), QString()));

    // A device that never stops talking: the line is kept full until the
    // wait is over or, should it never end, for 30 s.
    std::atomic<bool> stop{false};
    std::thread device([&] {
        QElapsedTimer running;
        running.start();
        const QByteArray chunk = QByteArray("log\r\n").repeated(2000);
        while (!stop && !running.hasExpired(30000))
            master.writeWhenPossible(chunk, 100);
    });
    QElapsedTimer timer;
    timer.start();
    const bool replied = primitives.wait_for_reply(100);
    const qint64 elapsed = timer.elapsed();
    stop = true;
    device.join();
    QVERIFY(replied);
    // Cut off after the 100 ms time-out; without the cut-off the wait lasts
    // until the line happens to pause for 3 ms, seconds here if ever.
    QVERIFY2(elapsed < 1500, qPrintable(QString::number(elapsed)));
    QVERIFY(primitives.read_all().startsWith("log\r\nlog\r\n"));
}

void TestSerialPrimitives::writesReachTheLineInOrder()
{
    PtyMaster master;
    QVERIFY(master.isOpen());
    SerialPrimitives primitives;
    QVERIFY(primitives.open_serial_port(master.slaveName(), QStringLiteral("fw")));

    QByteArray expected;
    QByteArray block(1029, '\0');
    for (int i = 0; i < 20; ++i) {
        block.fill(char(i));
        primitives.serial_write(block);
        primitives.serial_write_byte(char(0x80 + i));
        expected += block;
        expected += char(0x80 + i);
    }
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += master.readFor(10)).size() >= expected.size(), WaitMs);
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
}

void TestSerialPrimitives::closedPortOnlyTraces()
{
    PtyMaster master;
    QVERIFY(master.isOpen());
    LoggingPrimitives primitives;

    // Never opened.
    primitives.serial_write("AT+LVER\r\n");
    primitives.serial_write_byte(0x04);
    QCOMPARE(int(primitives.serial_read_byte(SilenceMs)), -1);

    QVERIFY(primitives.open_serial_port(master.slaveName(), QString()));
    QVERIFY(primitives.isPortOpen());
    primitives.close_serial_port();
    QVERIFY(!primitives.isPortOpen());
    QCOMPARE(primitives.log, QStringList{"close serial port"});

    // Closed: nothing reaches the line, and reads time out.
    primitives.serial_write("AT+LVER\r\n");
    primitives.serial_write_byte(0x04);
    QCOMPARE(master.readFor(SilenceMs), QByteArray());
    QVERIFY(!primitives.wait_for_reply(SilenceMs));

    // Opened again on the same object: works as before.
    QVERIFY(primitives.open_serial_port(master.slaveName(), QString()));
    primitives.serial_write("AT\r\n");
    QByteArray received;
    QTRY_COMPARE_WITH_TIMEOUT(received += master.readFor(10), QByteArray("AT\r\n"), WaitMs);
}

void TestSerialPrimitives::openFailureLeavesNoPort()
{
    LoggingPrimitives primitives;
    QVERIFY(!primitives.open_serial_port(QStringLiteral("/dev/no-such-speaker"), QString()));
    QVERIFY(!primitives.isPortOpen());
    primitives.close_serial_port();
    QCOMPARE(primitives.log, QStringList{"close serial port"});
    primitives.serial_write("AT\r\n");
    QCOMPARE(int(primitives.serial_read_byte(SilenceMs)), -1);
}

void TestSerialPrimitives::modeTextDoesNotChangeTheSettings_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addRow("empty") << QString();
    QTest::addRow("firmware") << QStringLiteral("固件");
    QTest::addRow("looks like settings") << QStringLiteral("9600,7,E,2,hw");
}

void TestSerialPrimitives::modeTextDoesNotChangeTheSettings()
{
    QFETCH(QString, mode);

    PtyMaster master;
    QVERIFY(master.isOpen());
    SerialPrimitives primitives;
    QVERIFY(primitives.open_serial_port(master.slaveName(), mode));
    termios settings{};
    QVERIFY(master.lineSettings(&settings));
    QCOMPARE(cfgetispeed(&settings), speed_t(B115200));
    QCOMPARE(cfgetospeed(&settings), speed_t(B115200));
    QCOMPARE(settings.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
}

void TestSerialPrimitives::vanishingPortEndsInTimeOuts()
{
    PtyMaster master;
    QVERIFY(master.isOpen());
    SerialPrimitives primitives;
    QVERIFY(primitives.open_serial_port(master.slaveName(), QString()));
    master.close(); // the cable is pulled
    QTRY_VERIFY_WITH_TIMEOUT(!primitives.isPortOpen(), WaitMs);
    primitives.serial_write("AT\r\n");
    QCOMPARE(int(primitives.serial_read_byte(SilenceMs)), -1);
    QVERIFY(!primitives.wait_for_reply(SilenceMs));
}

void TestSerialPrimitives::closingDropsWhatCameBefore_data()
{
    QTest::addColumn<bool>("unplug");
    QTest::addRow("close_serial_port") << false;
    QTest::addRow("line lost") << true;
}

void TestSerialPrimitives::closingDropsWhatCameBefore()
{
    QFETCH(bool, unplug);

    PtyMaster master;
    QVERIFY(master.isOpen());
    SerialPrimitives primitives;
    QVERIFY(primitives.open_serial_port(master.slaveName(), QString()));
    // An ACK nobody has read yet, with its notification pending.
    QVERIFY(master.write("\x06"));
    QTRY_COMPARE_WITH_TIMEOUT(primitives.bytesWaiting(), 1, WaitMs);

    if (unplug)
        master.close();
    else
        primitives.close_serial_port();
    QTRY_VERIFY_WITH_TIMEOUT(!primitives.isPortOpen(), WaitMs);

    // Nothing is left to be taken for the answer to what is sent next.
    QCOMPARE(primitives.bytesWaiting(), 0);
    QVERIFY(!primitives.wait_for_data(SilenceMs));
    QCOMPARE(int(primitives.serial_read_byte(SilenceMs)), -1);
}

void TestSerialPrimitives::closingLetsPendingOutputOut()
{
    // More than the line takes at once: the rest is still buffered in the
    // port when the close comes (the CAN after an interrupted transfer).
    PtyMaster master;
    QVERIFY(master.isOpen());
    LoggingPrimitives primitives;
    QVERIFY(primitives.open_serial_port(master.slaveName(), QString()));
    const QByteArray bulk(256 * 1024, 'x');
    primitives.serial_write(bulk);
    primitives.serial_write_byte(0x18);

    QByteArray received;
    std::thread reader([&master, &received] { received = master.readFor(SilenceMs * 10); });
    primitives.close_serial_port();
    reader.join();
    QCOMPARE(received.size(), bulk.size() + 1);
    QCOMPARE(received.right(1), QByteArray("\x18"));
}

void TestSerialPrimitives::lineLostWithOutputPending_data()
{
    QTest::addColumn<bool>("closeAfterwards");
    QTest::addRow("noticed by the port") << false;
    QTest::addRow("then close_serial_port") << true;
}

// The cable pulled while blocks are still buffered for the line: the close
// that tries to let them out hears of the lost line again while it waits,
// which must not start another close inside it.
void TestSerialPrimitives::lineLostWithOutputPending()
{
    QFETCH(bool, closeAfterwards);
    for (int round = 0; round < 5; ++round) {
        PtyMaster master;
        QVERIFY(master.isOpen());
        SerialPrimitives primitives;
        QVERIFY(primitives.open_serial_port(master.slaveName(), QString()));
        primitives.serial_write(QByteArray(256 * 1024, 'x'));
        master.close();
        if (closeAfterwards)
            primitives.close_serial_port();
        QTRY_VERIFY_WITH_TIMEOUT(!primitives.isPortOpen(), WaitMs);
    }
}

void TestSerialPrimitives::interruptEndsEveryWait()
{
    PtyMaster master;
    QVERIFY(master.isOpen());
    LoggingPrimitives primitives;
    QVERIFY(primitives.open_serial_port(master.slaveName(), QString()));

    // A wait far longer than the test may take ends at once, without data.
    std::atomic<int> result{-1};
    std::thread waiter([&primitives, &result] { result = primitives.wait_for_reply(LongWaitMs); });
    QTest::qWait(SilenceMs); // let the waiter block first; either order must work
    primitives.interruptWaits();
    QTRY_VERIFY_WITH_TIMEOUT(result.load() >= 0, WaitMs);
    waiter.join();
    QCOMPARE(result.load(), 0);
    QVERIFY(primitives.stopRequested());

    // Later reads come back empty at once, even with data waiting.
    QVERIFY(master.write("C"));
    QTRY_COMPARE_WITH_TIMEOUT(primitives.bytesWaiting(), 1, WaitMs);
    QCOMPARE(primitives.serial_read_burst(quint16(LongWaitMs)), QByteArray());
    QCOMPARE(primitives.read_all(), QByteArray());
    QVERIFY(!primitives.wait_for_reply(LongWaitMs));
    // Writes still go out: the receiver must hear the cancel.
    primitives.serial_write_byte(0x18);
    QCOMPARE(master.readFor(SilenceMs), QByteArray("\x18"));
}

QTEST_GUILESS_MAIN(TestSerialPrimitives)
#include "tst_serialprimitives.moc"
