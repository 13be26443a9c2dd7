// The burners' reply handling without a window: each row scripts what the
// speaker answers on a real pseudo-terminal, runs one action and compares
// the whole command list, every log line, the count and the record once the
// transaction is over.
#include "../common/scriptedspeaker.h"
#include "../discovery/fakeportplatform.h"

#include "atchannel.h"
#include "burnersession.h"
#include "placeholders.h"
#include "portdiscovery.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Upper bound for one whole transaction; the wait near the end of replies polls until the spy has
// seen one end or 5000 ms pass, and then the row fails.
constexpr int WaitMs = 5000;
// Passed as the second argument of set; the test separately expects record.csv in the working
// directory, which init points at a fresh temporary directory.
const char RecordField[] = "record";
const char RecordFile[] = "record.csv";

// Chooses which single session call a row makes; the switch in replies maps each value to exactly
// one method.
enum class Action
{
    Set,
    Read,
    PlayAll,
    Reset
};

// A speaker whose USB identity says 4G module (U2).
PortIdentity lteModule()
{
    // Handed to the fake platform's identity list only when lteSeen is set; the check after
    // discovery starts expects lteDevice to be true only for dunmere with this identity present.
    PortIdentity port;
    port.portName = QStringLiteral("COM3");
    port.description = QStringLiteral("LTE Module MI05");
    port.vendorId = 0x2C7C;
    port.productId = 0x6001;
    return port;
}

} // namespace

// Required so an Action can be stored in a QTest column and read back with QFETCH.
Q_DECLARE_METATYPE(Action)

class TestBurnerSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void replies_data();
    void replies();

private:
    // Owned here: created in init and deleted in cleanup. QtTest calls both around every data row,
    // so a record.csv left by one row cannot make the existence check pass for the next.
    QTemporaryDir *m_workDir = nullptr;
    QString m_previousDir;
};

void TestBurnerSession::init()
{
    m_workDir = new QTemporaryDir;
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_workDir->path()));
}

void TestBurnerSession::cleanup()
{
    // Leave the directory before deleting the QTemporaryDir, whose destructor removes it and
    // everything in it.
    QDir::setCurrent(m_previousDir);
    delete m_workDir;
}

void TestBurnerSession::replies_data()
{
    QTest::addColumn<bool>("dunmere");
    QTest::addColumn<bool>("lteSeen"); // a 4G module was found before
    QTest::addColumn<Action>("action");
    // Replies are the speaker's answers in the order commands arrive, and commands is the exact
    // list the speaker must have received.
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QList<QByteArray>>("commands");
    // Colour (G green, R red, P plain) and the text, with the time "T".
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("recorded");

    // Only a leading "+ok" counts as success: the "OK", "+ERR" and "OK\0+ok" rows all end with the
    // no-response line and a count of 0.
    const QByteArray ok = "+ok\r\n\r\n";
    // After "+ok=" come four comma-separated fields; the third is the ICCID that the record check
    // looks for.
    const QByteArray info = "+ok=SN0,866580896712340,89860321245678901236,460001234567890\r\n\r\n";
    const QByteArray set = "AT+DEVSN=SMS1\r\n";
    const QString setting = QString::fromUtf8("P[T]设置设备编号:SMS1");
    const QString written = QString::fromUtf8("G[T]设备编号写入成功！");
    const QString noResponse = QString::fromUtf8("R[T]设备无响应！");
    const QString infoFailed = QString::fromUtf8("R[T]读取设备信息失败！");
    const QString noAnswer = QString::fromUtf8("R[T]设备无应答！请检查串口和设备连接。");
    const QString recorded = QString::fromUtf8("G[T]生产信息已记录！");
    using Bytes = QList<QByteArray>;

    QTest::newRow("pellory write") << false << false << Action::Set << Bytes{ok} << Bytes{set}
                                   << QStringList{setting, written} << 1 << false;
    QTest::newRow("pellory write, OK instead of +ok")
        << false << false << Action::Set << Bytes{"OK\r\n"} << Bytes{set}
        << QStringList{setting, noResponse} << 0 << false;
    QTest::newRow("pellory write, +ERR")
        << false << false << Action::Set << Bytes{"+ERR\r\n"} << Bytes{set}
        << QStringList{setting, noResponse} << 0 << false;
    // The length 8 is given explicitly so the byte array keeps the NUL and the "+ok" after it.
    QTest::newRow("pellory write, +ok after a NUL")
        << false << false << Action::Set << Bytes{QByteArray("OK\0+ok\r\n", 8)} << Bytes{set}
        << QStringList{setting, noResponse} << 0 << false;
    // An empty reply list means the speaker stays silent, which gives a different error line from
    // a wrong answer.
    QTest::newRow("pellory write, silence")
        << false << false << Action::Set << Bytes{} << Bytes{set} << QStringList{setting, noAnswer}
        << 0 << false;
    // Without a 4G module, dunmere skips the identity query and writes the number straight away,
    // just like pellory.
    QTest::newRow("dunmere, no 4G module seen: number at once")
        << true << false << Action::Set << Bytes{ok} << Bytes{set} << QStringList{setting, written}
        << 1 << false;
    // With a module, AT+INFO (ended by "\n" only) goes first and the record is written before the
    // number; the next row shows the record stays even when the number write fails.
    QTest::newRow("dunmere, identity then number")
        << true << true << Action::Set << Bytes{info, ok} << Bytes{"AT+INFO\n", set}
        << QStringList{recorded, setting, written} << 1 << true;
    QTest::newRow("dunmere, identity then number unanswered")
        << true << true << Action::Set << Bytes{info, "ERROR\r\n"} << Bytes{"AT+INFO\n", set}
        << QStringList{recorded, setting, noResponse} << 0 << true;
    // A reply damaged on the line (a byte of the ICCID changed): asked once
    // more; a second damaged reply is refused, nothing recorded or written.
    const QByteArray damaged =
        "+ok=SN0,866580896712340,89860%21245678901236,460001234567890\r\n\r\n";
    // One damaged identity reply costs only an extra AT+INFO; the log lines, count and record
    // match the clean row.
    QTest::newRow("dunmere, damaged identity asked again")
        << true << true << Action::Set << Bytes{damaged, info, ok}
        << Bytes{"AT+INFO\n", "AT+INFO\n", set} << QStringList{recorded, setting, written} << 1
        << true;
    // After a second damaged reply no number command is sent, and the single error line quotes the
    // damaged ICCID.
    QTest::newRow("dunmere, identity damaged twice")
        << true << true << Action::Set << Bytes{damaged, damaged} << Bytes{"AT+INFO\n", "AT+INFO\n"}
        << QStringList{QString::fromUtf8(
               "R[T]设备信息有误（ICCID：89860%21245678901236），未写入！请重试。")}
        << 0 << false;
    // An empty ICCID (here) or a missing IMSI (next row) fails at once with no second query.
    QTest::newRow("dunmere, ICCID empty")
        << true << true << Action::Set << Bytes{"+ok=SN0,866580896712340,,460001234567890\r\n\r\n"}
        << Bytes{"AT+INFO\n"} << QStringList{infoFailed} << 0 << false;
    QTest::newRow("dunmere, IMSI missing")
        << true << true << Action::Set << Bytes{"+ok=SN0,866580896712340,8986\r\n"}
        << Bytes{"AT+INFO\n"} << QStringList{infoFailed} << 0 << false;
    QTest::newRow("dunmere, identity unanswered")
        << true << true << Action::Set << Bytes{"OK\r\n"} << Bytes{"AT+INFO\n"}
        << QStringList{noResponse} << 0 << false;
    QTest::newRow("dunmere, identity silence")
        << true << true << Action::Set << Bytes{} << Bytes{"AT+INFO\n"} << QStringList{noAnswer}
        << 0 << false;
    // The logged number keeps the reply's trailing "\r\n\r\n": "+ok=SMS7\r\n\r\n" is shown as
    // "SMS7\r\n\r\n".
    QTest::newRow("read") << true << false << Action::Read << Bytes{"+ok=SMS7\r\n\r\n"}
                          << Bytes{"AT+DEVSN\r\n"}
                          << QStringList{QString::fromUtf8("G[T]读取设备编号:SMS7\r\n\r\n")} << 0
                          << false;
    QTest::newRow("read, no +ok") << false << false << Action::Read << Bytes{"SMS7\r\n"}
                                  << Bytes{"AT+DEVSN\r\n"} << QStringList{noResponse} << 0 << false;
    QTest::newRow("play all") << false << false << Action::PlayAll << Bytes{ok}
                              << Bytes{"AT+PLAYALL\r\n"}
                              << QStringList{QString::fromUtf8("G[T]开始播报声音！")} << 0 << false;
    // Whatever the device answers to a reset, nothing is read or shown.
    QTest::newRow("reset, answered without +ok")
        << true << false << Action::Reset << Bytes{"OK\r\n"} << Bytes{"AT+RELD\r\n"}
        << QStringList{} << 0 << false;
    // A reset logs nothing and counts nothing, whether or not the answer starts with "+ok".
    QTest::newRow("reset, answered") << false << false << Action::Reset << Bytes{ok}
                                     << Bytes{"AT+RELD\r\n"} << QStringList{} << 0 << false;
}

void TestBurnerSession::replies()
{
    QFETCH(bool, dunmere);
    QFETCH(bool, lteSeen);
    QFETCH(Action, action);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QStringList, lines);
    QFETCH(int, count);
    QFETCH(bool, recorded);

    ScriptedSpeaker speaker(replies);
    // The third argument lists the USB identities the platform reports, holding the 4G module only
    // when lteSeen is set.
    FakePortPlatform platform(QList<PortCandidate>(), false,
                              lteSeen ? QList<PortIdentity>{lteModule()} : QList<PortIdentity>());
    BurnerVariant variant = dunmere ? BurnerVariant::dunmere() : BurnerVariant::pellory();
    // The scripted speaker's port is handed to each action, whatever the
    // platform lists.
    variant.discovery.opensItself = false;
    BurnerSession session(variant, &platform);
    // Discovery must run before any action so the session knows whether a module is present, which
    // decides the dunmere identity step.
    session.discovery()->start();
    QCOMPARE(session.discovery()->lteDevice(), dunmere && lteSeen);

    QStringList logged;
    // Turns each log signal into one comparable string: a colour letter, then the format filled
    // with "T" ahead of the values, so success with value SMS1 becomes "G[T]…:SMS1".
    connect(
        &session, &BurnerSession::logLine, this,
        [&logged](OperatorLog::Colour colour, const QString &format, const QStringList &values) {
            const char *mark = colour == OperatorLog::Colour::Success ? "G"
                               : colour == OperatorLog::Colour::Error ? "R"
                                                                      : "P";
            logged << QLatin1String(mark) +
                          fillPlaceholders(format, QStringList{QStringLiteral("T")} + values);
        });
    // Created before the action starts so the end signal cannot be missed.
    QSignalSpy ended(session.channel(), &AtChannel::transactionEnded);

    const QString port = speaker.portName();
    // Each call returns whether the transaction started; a false makes the row fail before any
    // waiting.
    switch (action) {
    case Action::Set:
        QVERIFY(session.set(QStringLiteral("SMS1"), QString::fromLatin1(RecordField), port));
        break;
    case Action::Read:
        QVERIFY(session.read(port));
        break;
    case Action::PlayAll:
        QVERIFY(session.playAll(port));
        break;
    case Action::Reset:
        QVERIFY(session.reset(port));
        break;
    }
    // Exactly one end is expected even for rows that send two or three commands, so the retry and
    // the identity-then-number sequence run inside one transaction.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);

    QCOMPARE(speaker.commands(), commands);
    QCOMPARE(logged, lines);
    QCOMPARE(session.burnCount(), count);
    // Relative path, so it resolves inside this row's temporary directory.
    QCOMPARE(QFile::exists(QString::fromLatin1(RecordFile)), recorded);
    // Only the identity the module holds is recorded.
    if (recorded) {
        QFile record(QString::fromLatin1(RecordFile));
        QVERIFY(record.open(QIODevice::ReadOnly));
        QVERIFY(record.readAll().contains("89860321245678901236"));
    }
    // Once the transaction has ended, the channel must have closed the port and returned to Idle,
    // whatever the outcome.
    QVERIFY(!session.channel()->portOpen());
    QCOMPARE(session.channel()->pendingType(), quint8(BurnerSession::Idle));
}

// Q_OBJECT in a .cpp file needs the moc output included here.
QTEST_MAIN(TestBurnerSession)
#include "tst_burnersession.moc"
