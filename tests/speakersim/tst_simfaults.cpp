// The simulated speaker's faults: the bad line in both directions, and
// every fault reachable from the speakersim command line.
#include "linefaults.h"
#include "simoptions.h"
#include "simport.h"
#include "speakersim.h"

#include <QCommandLineParser>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSerialPort>
#include <QtTest>

namespace {
using SimPort::WaitMs;
// The reply an unaltered simulator gives to AT+INFO, CR LF twice included; rows below compare
// against it byte for byte, and sameSeedSameDamage uses its length to show that corruption changes
// bytes without adding or losing any.
const QByteArray InfoReply =
    "+ok=SMS9923114990,866580896712340,89860321245678901236,460011234567890\r\n\r\n";

// Quiet::FromCommand counts the quiet from the write, so a reply that never comes (silent speaker,
// lost command or reply) ends the exchange after quietMs, 300 ms by default, with an empty result
// instead of running the full WaitMs.
QByteArray exchange(QSerialPort &port, const QByteArray &command, int quietMs = 300)
{
    return SimPort::exchange(port, command, quietMs, SimPort::Quiet::FromCommand);
}

// A fixed seed yields the same bytes on every run, so the counts checked against them are
// reproducible; bounded(256) draws each value from 0 to 255.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator g(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(g.bounded(256));
    return bytes;
}

// QCommandLineParser takes the first element as the program name, hence the prepended name. The
// bad values in badOptionValuesRefused pass this step; they are refused later by
// SimOptions::applyTo.
bool parse(QCommandLineParser &parser, const QStringList &args)
{
    SimOptions::addTo(parser);
    return parser.parse(QStringList{QStringLiteral("speakersim")} + args);
}
} // namespace

class TestSimFaults : public QObject
{
    Q_OBJECT

private slots:
    void damageFollowsRates_data();
    void damageFollowsRates();
    void sameSeedSameDamage();
    void optionsChangeReplies_data();
    void optionsChangeReplies();
    void badOptionValuesRefused_data();
    void badOptionValuesRefused();
    void programTakesFaultOptions();
    void alteredStore_data();
    void alteredStore();
};

// Rates are per-byte probabilities for corrupting, dropping and inserting noise; rows at 0 and 1
// make the counts exact, the others are checked statistically.
void TestSimFaults::damageFollowsRates_data()
{
    QTest::addColumn<double>("corrupt");
    QTest::addColumn<double>("drop");
    QTest::addColumn<double>("noise");
    QTest::newRow("clean line") << 0.0 << 0.0 << 0.0;
    QTest::newRow("1% corrupted") << 0.01 << 0.0 << 0.0;
    QTest::newRow("every byte corrupted") << 1.0 << 0.0 << 0.0;
    QTest::newRow("1% dropped") << 0.0 << 0.01 << 0.0;
    QTest::newRow("every byte dropped") << 0.0 << 1.0 << 0.0;
    QTest::newRow("5% noise") << 0.0 << 0.0 << 0.05;
    QTest::newRow("noise after every byte") << 0.0 << 0.0 << 1.0;
    QTest::newRow("all three") << 0.02 << 0.03 << 0.04;
}

void TestSimFaults::damageFollowsRates()
{
    QFETCH(double, corrupt);
    QFETCH(double, drop);
    QFETCH(double, noise);
    // 100,000 bytes make a 1% rate expect 1,000 events, large enough that the one-third tolerance
    // below holds.
    constexpr int Size = 100000;
    const QByteArray sent = randomBytes(Size, 42);
    // Seeding the line fixes its random draws, so each row gives the same damage on every run.
    LineFaults line(7);
    line.setRates({corrupt, drop, noise});
    const QByteArray arrived = line.apply(sent);

    // Corruption keeps the length, so the arrived size is the sent size minus dropped plus
    // inserted bytes.
    QCOMPARE(qint64(arrived.size()), Size - line.dropped() + line.inserted());
    // Each count within a third of its expectation (for 1,000 expected the
    // standard deviation is about 31).
    const auto near = [](qint64 count, double expected) {
        // A zero expectation demands exactly zero; otherwise the count may stray by a third, so 1%
        // drops (expected 1,000) pass from 667 to 1,333.
        return expected == 0 ? count == 0 : qAbs(count - expected) <= expected / 3;
    };
    QVERIFY2(near(line.dropped(), Size * drop), qPrintable(QString::number(line.dropped())));
    // Only bytes that survive dropping can be corrupted, so the expectation scales by 1 - drop: in
    // "all three", 100000 × 0.97 × 0.02 = 1,940.
    QVERIFY2(near(line.corrupted(), Size * (1 - drop) * corrupt),
             qPrintable(QString::number(line.corrupted())));
    QVERIFY2(near(line.inserted(), Size * noise), qPrintable(QString::number(line.inserted())));

    // Drops and insertions shift every later byte, so position-by-position comparison only works
    // with both at zero.
    if (drop == 0 && noise == 0) {
        // Byte for byte: exactly the counted bytes differ.
        int differing = 0;
        for (int i = 0; i < Size; ++i)
            differing += sent.at(i) != arrived.at(i);
        QCOMPARE(qint64(differing), line.corrupted());
    }
    // With noise 1.0 and no drops one byte follows each sent byte, so sent byte i lands at 2i.
    if (noise == 1.0) {
        for (int i = 0; i < Size; ++i)
            QCOMPARE(arrived.at(2 * i), sent.at(i));
    }
}

void TestSimFaults::sameSeedSameDamage()
{
    const QByteArray sent = randomBytes(5000, 3);
    const LineFaults::Rates rates{0.05, 0.05, 0.05};
    // a and b share seed 11 and must agree; c's seed 12 must give other damage.
    LineFaults a(11), b(11), c(12);
    a.setRates(rates);
    b.setRates(rates);
    c.setRates(rates);
    const QByteArray first = a.apply(sent);
    QCOMPARE(b.apply(sent), first);
    QVERIFY(c.apply(sent) != first);
    // Reseeding restarts the draws, so a repeats its first result even after one apply has
    // consumed them.
    a.reseed(11);
    QCOMPARE(a.apply(sent), first);

    // The simulator's two directions draw separately: a reply damaged the
    // same way for the same seed, whatever came in before it.
    QByteArray replies[2];
    // Run 1 sends AT+LVER first, so its reply consumes draws before AT+INFO; run 0 does not.
    for (int run = 0; run < 2; ++run) {
        SpeakerSim sim;
        sim.setLineSeed(99);
        // Only replies are corrupted, so commands arrive intact and AT+INFO is still understood.
        sim.setLineFaults(SpeakerSim::Direction::FromSpeaker, {0.3, 0, 0});
        QSerialPort port;
        QVERIFY(SimPort::open(port, sim));
        if (run == 1)
            exchange(port, "AT+LVER\r\n");
        // Reseeding just before AT+INFO puts both runs at the same point of the sequence, so the
        // extra reply in run 1 must not shift the damage.
        sim.setLineSeed(99);
        replies[run] = exchange(port, "AT+INFO\r\n");
    }
    // Same length as the clean reply but different bytes: corruption alone, at 0.3 over about 80
    // bytes.
    QCOMPARE(replies[0].size(), InfoReply.size());
    QVERIFY(replies[0] != InfoReply);
    QCOMPARE(replies[1], replies[0]);
}

// commandsSeen is how many commands the simulator recorded: 0 when the command was lost or garbled
// on the way in, 1 otherwise even if the reply was lost.
void TestSimFaults::optionsChangeReplies_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("commandsSeen");
    const QByteArray info = "AT+INFO\r\n";
    QTest::newRow("no options") << QStringList{} << info << InfoReply << 1;
    QTest::newRow("silent") << QStringList{"--fault", "silent"} << info << QByteArray() << 1;
    QTest::newRow("no +ok") << QStringList{"--fault", "no-ok"} << info << QByteArray("OK\r\n") << 1;
    QTest::newRow("+ERR") << QStringList{"--fault", "error"} << info << QByteArray("+ERR\r\n\r\n")
                          << 1;
    QTest::newRow("NUL") << QStringList{"--fault", "nul"} << info
                         << QByteArray("\r\n\0", 3) + InfoReply << 1;
    QTest::newRow("bursts keep the bytes")
        << QStringList{"--burst-gaps", "40,80"} << info << InfoReply << 1;
    // A 100 ms delay stays under the 300 ms quiet counted from the command, so the exchange still
    // catches the whole reply.
    QTest::newRow("delay keeps the bytes")
        << QStringList{"--reply-delay", "100"} << info << InfoReply << 1;
    // The update reply is followed by a bare C with no line ending.
    QTest::newRow("C after update") << QStringList{"--c-after-update"} << QByteArray("AT+FOTA\r\n")
                                    << QByteArray("+ok\r\n\r\nC") << 1;
    // Dropping every outgoing byte loses the reply, but the command still arrives and is recorded;
    // dropping incoming bytes loses the command itself.
    QTest::newRow("replies lost") << QStringList{"--drop-out", "1"} << info << QByteArray() << 1;
    QTest::newRow("commands lost") << QStringList{"--drop-in", "1"} << info << QByteArray() << 0;
    QTest::newRow("both ways lost") << QStringList{"--drop", "1"} << info << QByteArray() << 0;
    // Per-direction rates override the combined --drop, so zeros on both ways restore a clean
    // exchange.
    QTest::newRow("one way overrides both")
        << QStringList{"--drop", "1", "--drop-in", "0", "--drop-out", "0"} << info << InfoReply
        << 1;
    // Every command byte garbled means no command is recognised, so nothing is recorded and
    // nothing answered.
    QTest::newRow("commands garbled")
        << QStringList{"--corrupt-in", "1"} << info << QByteArray() << 0;
    // Zero rates with a seed must leave replies exact.
    QTest::newRow("zero rates") << QStringList{"--corrupt", "0", "--noise", "0", "--seed", "5"}
                                << info << InfoReply << 1;
}

// Options go through the same parser and applyTo as the program's command line, then the
// in-process simulator is driven over its pseudo-terminal.
void TestSimFaults::optionsChangeReplies()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(int, commandsSeen);
    QCommandLineParser parser;
    QVERIFY(parse(parser, args));
    SpeakerSim sim;
    QString error;
    QVERIFY2(SimOptions::applyTo(parser, sim, &error), qPrintable(error));
    QSerialPort port;
    QVERIFY(SimPort::open(port, sim));
    QCOMPARE(exchange(port, command), reply);
    QCOMPARE(sim.commands().size(), commandsSeen);
}

// Each row parses, but applyTo must refuse it with an error that begins with the option's name and
// a colon.
void TestSimFaults::badOptionValuesRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("option");
    QTest::newRow("unknown fault") << QStringList{"--fault", "loud"} << "--fault";
    QTest::newRow("rate above 1") << QStringList{"--corrupt", "1.5"} << "--corrupt";
    QTest::newRow("negative rate") << QStringList{"--drop-out", "-0.1"} << "--drop-out";
    QTest::newRow("rate not a number") << QStringList{"--noise-in", "x"} << "--noise-in";
    QTest::newRow("rate nan") << QStringList{"--noise", "nan"} << "--noise";
    QTest::newRow("negative gap") << QStringList{"--burst-gaps", "5,-1"} << "--burst-gaps";
    QTest::newRow("block size") << QStringList{"--xmodem-soh-size", "512"} << "--xmodem-soh-size";
    // 256 is one past the largest byte value, 255.
    QTest::newRow("EOT answer not a byte")
        << QStringList{"--xmodem-eot-answer", "256"} << "--xmodem-eot-answer";
    QTest::newRow("negative delay") << QStringList{"--reply-delay", "-5"} << "--reply-delay";
    QTest::newRow("seed") << QStringList{"--seed", "-1"} << "--seed";
    QTest::newRow("altered stores") << QStringList{"--alter-store", "-1"} << "--alter-store";
}

void TestSimFaults::badOptionValuesRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, option);
    QCommandLineParser parser;
    QVERIFY(parse(parser, args));
    SpeakerSim sim;
    QString error;
    QVERIFY(!SimOptions::applyTo(parser, sim, &error));
    // The prefix check proves the error names the option that was refused, not just that something
    // failed.
    QVERIFY2(error.startsWith(option + QLatin1Char(':')), qPrintable(error));
}

void TestSimFaults::programTakesFaultOptions()
{
    QProcess refused;
    refused.start(QStringLiteral(SPEAKERSIM_PROGRAM),
                  {QStringLiteral("--corrupt"), QStringLiteral("2")});
    QVERIFY(refused.waitForFinished(WaitMs));
    // An out-of-range rate ends the program with exit code 2 and names the option on standard
    // error.
    QCOMPARE(refused.exitCode(), 2);
    QVERIFY(refused.readAllStandardError().contains("--corrupt"));

    QProcess sim;
    sim.start(QStringLiteral(SPEAKERSIM_PROGRAM),
              {QStringLiteral("--model"), QStringLiteral("lte-19d1"), QStringLiteral("--fault"),
               QStringLiteral("error"), QStringLiteral("--seed"), QStringLiteral("3")});
    QVERIFY(sim.waitForStarted());
    QByteArray out;
    // The port is the non-space token after "on " up to a newline; output is accumulated because
    // it may arrive in pieces.
    const QRegularExpression portLine(QStringLiteral("on (\\S+)\n"));
    QRegularExpressionMatch m;
    QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAllStandardOutput(),
                              m = portLine.match(QString::fromLocal8Bit(out)), m.hasMatch()),
                             WaitMs);
    QSerialPort port(m.captured(1));
    QVERIFY(port.open(QIODevice::ReadWrite));
    // --fault error makes even AT+INFO answer +ERR.
    QCOMPARE(exchange(port, "AT+INFO\r\n"), QByteArray("+ERR\r\n\r\n"));
    port.close();
    // terminate must lead to a normal exit with code 0, checked below.
    sim.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(sim.state(), QProcess::NotRunning, WaitMs);
    QCOMPARE(sim.exitCode(), 0);
}

// firstRead is read back after the first write, secondRead after the same write again.
void TestSimFaults::alteredStore_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("firstRead");  // after the first write
    QTest::addColumn<QByteArray>("secondRead"); // after the same write again
    QTest::newRow("off") << QStringList{} << QByteArray("AT+ALISOCK=dn,pk,ds4\n")
                         << QByteArray("AT+ALISOCK\r\n") << QByteArray("+ok=dn,pk,ds4\r\n\r\n")
                         << QByteArray("+ok=dn,pk,ds4\r\n\r\n");
    // With 1, only the next write is stored altered: ds4 reads back ds5, and the repeated write is
    // stored intact.
    QTest::newRow("next write: its last byte")
        << QStringList{"--alter-store", "1"} << QByteArray("AT+ALISOCK=dn,pk,ds4\n")
        << QByteArray("AT+ALISOCK\r\n") << QByteArray("+ok=dn,pk,ds5\r\n\r\n")
        << QByteArray("+ok=dn,pk,ds4\r\n\r\n");
    // With 2, both writes are altered: 60 reads back 61 each time.
    QTest::newRow("two writes, the TCP profile")
        << QStringList{"--alter-store", "2"} << QByteArray("AT+TCPCFG=2000,h,SN1,60\r\n")
        << QByteArray("AT+TCPCFG\r\n") << QByteArray("+ok=2000,h,SN1,61\r\n\r\n")
        << QByteArray("+ok=2000,h,SN1,61\r\n\r\n");
    // The check code is checked on arrival; the store goes wrong after it.
    const QByteArray mqtt = "AT+MQTT=1883<+>h<+>u<+>p<+>c<+>s<+>t<+>60<+>5<+>1<+>"
                            "36259\n";
    // The check code is accepted on arrival, so the write gets +ok, yet the stored last value
    // reads 0 instead of 1; the second write stores it intact.
    QTest::newRow("the check-coded write")
        << QStringList{"--alter-store", "1"} << mqtt << QByteArray("AT+MQTT\r\n")
        << QByteArray("+ok=1883<+>h<+>u<+>p<+>c<+>s<+>t<+>60<+>5<+>0\r\n\r\n")
        << QByteArray("+ok=1883<+>h<+>u<+>p<+>c<+>s<+>t<+>60<+>5<+>1\r\n\r\n");
}

// A speaker that answers a profile write "+ok" but stores it with a byte
// changed: only reading it back shows it.
void TestSimFaults::alteredStore()
{
    // Each write is answered +ok whether or not it is stored altered, so only the read after it
    // can tell the difference.
    QFETCH(QStringList, args);
    QFETCH(QByteArray, write);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, firstRead);
    QFETCH(QByteArray, secondRead);
    QCommandLineParser parser;
    QVERIFY(parse(parser, args));
    SpeakerSim sim;
    QString error;
    QVERIFY2(SimOptions::applyTo(parser, sim, &error), qPrintable(error));
    QSerialPort port;
    QVERIFY(SimPort::open(port, sim));
    QCOMPARE(exchange(port, write), QByteArray("+ok\r\n\r\n"));
    QCOMPARE(exchange(port, read), firstRead);
    QCOMPARE(exchange(port, write), QByteArray("+ok\r\n\r\n"));
    QCOMPARE(exchange(port, read), secondRead);
}

QTEST_GUILESS_MAIN(TestSimFaults)
#include "tst_simfaults.moc"
