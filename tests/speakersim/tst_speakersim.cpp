// The simulated speaker, driven through a real serial port object on its
// pseudo-terminal, in process and as the speakersim program.
#include "crc16.h"
#include "simport.h"
#include "speakersim.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QtTest>

namespace {
using SimPort::WaitMs;

// Quiet::AfterReply waits up to WaitMs for the first reply byte, then ends after 150 ms of quiet;
// every row in this file expects some reply.
QByteArray exchange(QSerialPort &port, const QByteArray &command, int quietMs = 150)
{
    return SimPort::exchange(port, command, quietMs, SimPort::Quiet::AfterReply);
}

// Each value is followed by "<+>", then comes the decimal check code: crc16Xmodem over the values
// joined with no separator plus "qelmorin". For {"1883","h"} the code covers "1883hqelmorin".
// codeDelta shifts the code to make a wrong one; a line feed ends the command.
QByteArray mqttCommand(const QByteArrayList &values, int codeDelta = 0)
{
    QByteArray cmd = "AT+MQTT=";
    for (const QByteArray &v : values)
        cmd += v + "<+>";
    // The CRC is widened to int before adding codeDelta, so 65535 + 1 becomes 65536 rather than
    // wrapping to 0.
    cmd += QByteArray::number(int(crc16Xmodem(values.join() + "qelmorin")) + codeDelta);
    return cmd + '\n';
}
} // namespace

class TestSpeakerSim : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void writesAreReadBack_data();
    void writesAreReadBack();
    void mqttCheckCode_data();
    void mqttCheckCode();
    void resetForgetsProfiles();
    void programAnswersAnotherProcess();
};

void TestSpeakerSim::replies_data()
{
    // lte picks the Lte model, otherwise Wifi; the two answer different commands.
    QTest::addColumn<bool>("lte");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    // Identity defaults of the simulator.
    QTest::newRow("4G info") << true << QByteArray("AT+INFO\r\n")
                             << QByteArray("+ok=SMS9923114990,866580896712340,89860321245678901236,"
                                           "460011234567890\r\n\r\n");
    // A bare line feed ends a command as well as CR LF.
    QTest::newRow("4G info, line feed only")
        << true << QByteArray("AT+INFO\n")
        << QByteArray("+ok=SMS9923114990,866580896712340,"
                      "89860321245678901236,460011234567890\r\n\r\n");
    // The Wifi model answers AT+INFO with +ERR, and the Lte model answers AT+WSMAC the same way.
    QTest::newRow("wifi has no info")
        << false << QByteArray("AT+INFO\r\n") << QByteArray("+ERR\r\n\r\n");
    QTest::newRow("wifi mac") << false << QByteArray("AT+WSMAC\r\n")
                              << QByteArray("+ok=1C:2B:3A:4D:5E:6F\r\n\r\n");
    QTest::newRow("4G has no mac")
        << true << QByteArray("AT+WSMAC\r\n") << QByteArray("+ERR\r\n\r\n");
    QTest::newRow("firmware version")
        << true << QByteArray("AT+LVER\r\n") << QByteArray("+ok=V1.2.7\r\n\r\n");
    QTest::newRow("audio version")
        << false << QByteArray("AT+SVER\r\n") << QByteArray("+ok=A2.0.3\r\n\r\n");
    QTest::newRow("play all") << true << QByteArray("AT+PLAYALL\r\n") << QByteArray("+ok\r\n\r\n");
    QTest::newRow("unknown command")
        << true << QByteArray("AT+NOPE\r\n") << QByteArray("+ERR\r\n\r\n");
    // Bytes before "AT" are skipped, so leading junk does not stop the command.
    QTest::newRow("noise then command")
        << true << QByteArray("\x01\xfezz AT+DEVSN\r\n") << QByteArray("+ok=SMS9923114990\r\n\r\n");
}

void TestSpeakerSim::replies()
{
    QFETCH(bool, lte);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    SpeakerSim sim(lte ? SpeakerSim::Model::Lte : SpeakerSim::Model::Wifi);
    QSerialPort port;
    QVERIFY(SimPort::open(port, sim));
    QCOMPARE(exchange(port, command), reply);
}

void TestSpeakerSim::writesAreReadBack_data()
{
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("readReply");
    QTest::newRow("device number") << QByteArray("AT+DEVSN=ABC-1\r\n") << QByteArray("AT+DEVSN\r\n")
                                   << QByteArray("+ok=ABC-1\r\n\r\n");
    QTest::newRow("aliyun with domain")
        << QByteArray("AT+ALISOCK=dn,pk,ds,dom\n") << QByteArray("AT+ALISOCK\r\n")
        << QByteArray("+ok=dn,pk,ds,dom\r\n\r\n");
    QTest::newRow("tcp") << QByteArray("AT+TCPCFG=8080,host,SN1,60\r\n")
                         << QByteArray("AT+TCPCFG\r\n")
                         << QByteArray("+ok=8080,host,SN1,60\r\n\r\n");
    // Empty fields survive: seven commas are stored and read back as they were written.
    QTest::newRow("custom, all empty")
        << QByteArray("AT+DEFMQTT=,,,,,,,\n") << QByteArray("AT+DEFMQTT\r\n")
        << QByteArray("+ok=,,,,,,,\r\n\r\n");
    QTest::newRow("mqtt") << mqttCommand({"1883", "h", "u", "p", "c", "s", "t", "60", "5", "1"})
                          << QByteArray("AT+MQTT\r\n")
                          << QByteArray("+ok=1883<+>h<+>u<+>p<+>c<+>s<+>t<+>60<+>5<+>1\r\n\r\n");
}

void TestSpeakerSim::writesAreReadBack()
{
    QFETCH(QByteArray, write);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, readReply);
    SpeakerSim sim;
    QSerialPort port;
    QVERIFY(SimPort::open(port, sim));
    QCOMPARE(exchange(port, write), QByteArray("+ok\r\n\r\n"));
    QCOMPARE(exchange(port, read), readReply);
    // commands() holds each command as received, line endings included, in arrival order.
    QCOMPARE(sim.commands(), (QList<QByteArray>{write, read}));
}

void TestSpeakerSim::mqttCheckCode_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    const QByteArrayList values{"1883", "broker", "user", "pw", "SN1",
                                "sub",  "pub",    "60",   "1",  "3"};
    QTest::newRow("right code") << mqttCommand(values) << QByteArray("+ok\r\n\r\n");
    // A code one above the right one is refused.
    QTest::newRow("code off by one") << mqttCommand(values, 1) << QByteArray("+ERR\r\n\r\n");
    // Nine values and no code are refused.
    QTest::newRow("nine values") << QByteArray("AT+MQTT=1<+>2<+>3<+>4<+>5<+>6<+>7<+>8<+>9<+>\n")
                                 << QByteArray("+ERR\r\n\r\n");
    // Ten values followed by a code that is not a number are refused.
    QTest::newRow("code not a number")
        << QByteArray("AT+MQTT=1<+>2<+>3<+>4<+>5<+>6<+>7<+>8<+>9<+>10<+>x\n")
        << QByteArray("+ERR\r\n\r\n");
    // Check code over "123456789" + salt computed by Python's binascii.crc_hqx.
    QTest::newRow("known code") << QByteArray("AT+MQTT=1<+>2<+>3<+>4<+>5<+>6<+>7<+>8<+>9<+><+>") +
                                       QByteArray::number(
                                           int(crc16Xmodem(QByteArray("123456789qelmorin")))) +
                                       '\n'
                                << QByteArray("+ok\r\n\r\n");
}

void TestSpeakerSim::mqttCheckCode()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    SpeakerSim sim;
    QSerialPort port;
    QVERIFY(SimPort::open(port, sim));
    QCOMPARE(exchange(port, command), reply);
}

// AT+RELD answers +ok and clears stored profiles, so TXSOCK reads back as an empty "+ok=".
void TestSpeakerSim::resetForgetsProfiles()
{
    SpeakerSim sim;
    QSerialPort port;
    QVERIFY(SimPort::open(port, sim));
    QCOMPARE(exchange(port, "AT+TXSOCK=a,b,c\n"), QByteArray("+ok\r\n\r\n"));
    QCOMPARE(exchange(port, "AT+RELD\r\n"), QByteArray("+ok\r\n\r\n"));
    QCOMPARE(exchange(port, "AT+TXSOCK\r\n"), QByteArray("+ok=\r\n\r\n"));
}

void TestSpeakerSim::programAnswersAnotherProcess()
{
    QProcess sim;
    sim.setProgram(QStringLiteral(SPEAKERSIM_PROGRAM));
    // --devsn replaces the first field of the AT+INFO reply, seen below as AB123.
    sim.setArguments({QStringLiteral("--model"), QStringLiteral("lte-19d1"),
                      QStringLiteral("--devsn"), QStringLiteral("AB123")});
    sim.start();
    QVERIFY(sim.waitForStarted());
    QByteArray out;
    const QRegularExpression portLine(QStringLiteral("on (\\S+)\n"));
    QRegularExpressionMatch m;
    QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAllStandardOutput(),
                              m = portLine.match(QString::fromLocal8Bit(out)), m.hasMatch()),
                             WaitMs);
    QSerialPort port(m.captured(1));
    QVERIFY(port.open(QIODevice::ReadWrite));
    QCOMPARE(exchange(port, "AT+INFO\r\n"),
             QByteArray("+ok=AB123,866580896712340,89860321245678901236,460011234567890\r\n\r\n"));
    // Every command is printed with a time stamp.
    const QRegularExpression echoed(
        QStringLiteral("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] AT\\+INFO\\\\r\\\\n"));
    // The regex wants a time stamp down to milliseconds, then the command with its CR LF printed
    // as the escaped text \r\n.
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += sim.readAllStandardOutput(), echoed.match(QString::fromLocal8Bit(out)).hasMatch()),
        WaitMs);
    port.close();
    // terminate must end the program normally with exit code 0, as checked below.
    sim.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(sim.state(), QProcess::NotRunning, WaitMs);
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSpeakerSim)
#include "tst_speakersim.moc"
