// The AT channel on a real pseudo-terminal, against the simulated speaker.
// What a reply means is the tools' business; these tests check the
// transaction around it.
#include "atchannel.h"
#include "speakersim.h"

#include <QtTest>

#include <limits>

namespace {
// Generous bounds: the tests wait for events, never sleep.
constexpr int WaitMs = 5000;

// pendingType codes of the commands these tests send (a burner's codes).
enum Pending : quint8
{
    Idle = 0,
    WriteNumber = 1,
    ReadNumber = 2,
    ReadInfo = 30,
};
} // namespace

class TestAtChannel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void timerCreatedStopped();
    void roundTrip();
    void burstsParsedOnce_data();
    void burstsParsedOnce();
    void quietPeriodNeverCutShort_data();
    void quietPeriodNeverCutShort();
    void silenceGivesEmptyReply();
    void secondCommandRefusedWhileInFlight();
    void followUpKeepsPortOpen();
    void portVanishesMidTransaction();
    void endlessTalkerEndsAtDeadline();
    void openFailure();
    void staleTimeoutDoesNothing();

private:
    // Takes the reply; runs the follow-up, if one is set, after a reply
    // with "+ok".
    AtChannel::ReplyResult handle();

    SpeakerSim *m_sim = nullptr;
    AtChannel *m_channel = nullptr;
    QList<AtReply> m_replies;
    std::function<AtChannel::ReplyResult()> m_followUp;
};

void TestAtChannel::init()
{
    m_sim = new SpeakerSim(SpeakerSim::Model::Lte, this);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    AtChannelSettings settings = AtChannelSettings::pellory();
    m_channel = new AtChannel(settings, this);
    m_channel->setReplyHandler([this] { return handle(); });
    m_replies.clear();
    m_followUp = nullptr;
}

void TestAtChannel::cleanup()
{
    delete m_channel;
    delete m_sim;
}

AtChannel::ReplyResult TestAtChannel::handle()
{
    const AtReply reply = m_channel->takeReply();
    m_replies << reply;
    if (reply.hasOk() && m_followUp) {
        auto followUp = m_followUp;
        m_followUp = nullptr;
        return followUp();
    }
    return AtChannel::ReplyResult::TransactionOver;
}

void TestAtChannel::timerCreatedStopped()
{
    QTimer *timer = m_channel->replyTimer();
    QVERIFY(!timer->isActive());
    QVERIFY(!timer->isSingleShot());
    QCOMPARE(timer->interval(), 100);
    QCOMPARE(m_channel->pendingType(), quint8(Idle));
}

void TestAtChannel::roundTrip()
{
    QSignalSpy opened(m_channel, &AtChannel::opened);
    QSignalSpy ended(m_channel, &AtChannel::transactionEnded);
    QVERIFY(opened.isValid() && ended.isValid());
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QCOMPARE(opened.count(), 1);
    QVERIFY(m_channel->send(ReadNumber, "AT+DEVSN\r\n", 300));
    QCOMPARE(m_channel->pendingType(), quint8(ReadNumber));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QCOMPARE(m_replies.size(), 1);
    QVERIFY(m_replies[0].hasOk());
    QCOMPARE(m_replies[0].payload(), m_sim->deviceNumber() + QLatin1String("\r\n\r\n"));
    QCOMPARE(m_sim->commands(), QList<QByteArray>{"AT+DEVSN\r\n"});
    QCOMPARE(m_channel->pendingType(), quint8(Idle));
    QVERIFY(!m_channel->portOpen());
    QVERIFY(!m_channel->replyTimer()->isActive());
}

void TestAtChannel::burstsParsedOnce_data()
{
    QTest::addColumn<QList<int>>("gaps");
    QTest::addColumn<bool>("whole");
    // Quiet period 300 ms (Dunmere): pieces closer than that belong to one
    // reply. The gaps stay well inside it, so a busy machine's late timers
    // cannot split them.
    QTest::newRow("one piece") << QList<int>{} << true;
    QTest::newRow("three pieces 30 ms apart") << QList<int>{30, 30} << true;
    QTest::newRow("two pieces 100 ms apart") << QList<int>{100} << true;
    // A pause longer than the quiet period ends the reply early; the rest
    // arrives after the transaction and is dropped with the closed port.
    QTest::newRow("pause longer than quiet") << QList<int>{1500} << false;
}

void TestAtChannel::burstsParsedOnce()
{
    QFETCH(QList<int>, gaps);
    QFETCH(bool, whole);
    delete m_channel;
    m_channel = new AtChannel(AtChannelSettings::dunmere(), this);
    m_channel->setReplyHandler([this] { return handle(); });
    m_sim->setBurstGaps(gaps);
    QSignalSpy ended(m_channel, &AtChannel::transactionEnded);
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QVERIFY(m_channel->send(ReadInfo, "AT+INFO\n", 300));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QCOMPARE(m_replies.size(), 1);
    const QString expected =
        QStringLiteral("+ok=%1,%2,%3,%4\r\n\r\n")
            .arg(m_sim->deviceNumber(), m_sim->imei(), m_sim->iccid(), m_sim->imsi());
    if (whole)
        QCOMPARE(m_replies[0].text(), expected);
    else
        QVERIFY(expected.startsWith(m_replies[0].text()) && m_replies[0].text() != expected);
}

void TestAtChannel::quietPeriodNeverCutShort_data()
{
    QTest::addColumn<int>("quietMs");
    QTest::newRow("100 ms (Pellory, Harrowgate, Brackwell)") << 100;
    QTest::newRow("300 ms (Dunmere)") << 300;
}

// The reply is taken no sooner than the whole quiet period after its last
// byte: a timer that fires a little early would cut off a reply whose
// second piece comes near the end of the period. Several rounds, since an
// early firing depends on where the period falls.
void TestAtChannel::quietPeriodNeverCutShort()
{
    QFETCH(int, quietMs);
    delete m_channel;
    m_channel = new AtChannel(
        quietMs == 300 ? AtChannelSettings::dunmere() : AtChannelSettings::pellory(), this);
    QElapsedTimer clock;
    clock.start();
    qint64 repliedAt = 0;
    qint64 shortest = std::numeric_limits<qint64>::max();
    m_channel->setReplyHandler([&] {
        shortest = qMin(shortest, clock.nsecsElapsed() - repliedAt);
        return handle();
    });
    // The simulated speaker answers as it takes the command in, in this
    // thread, so the reply reaches the channel after this moment.
    connect(m_sim, &SpeakerSim::commandReceived, this, [&] { repliedAt = clock.nsecsElapsed(); });
    QSignalSpy ended(m_channel, &AtChannel::transactionEnded);
    for (int round = 1; round <= 8; ++round) {
        QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
        QVERIFY(m_channel->send(ReadNumber, "AT+DEVSN\r\n", 300));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), round, WaitMs);
        QVERIFY(m_replies.last().hasOk());
    }
    disconnect(m_sim, &SpeakerSim::commandReceived, this, nullptr);
    QVERIFY2(
        shortest >= qint64(quietMs) * 1000000,
        qPrintable(QStringLiteral("reply taken %1 ms after it came").arg(double(shortest) / 1e6)));
}

void TestAtChannel::silenceGivesEmptyReply()
{
    m_sim->setFault(SpeakerSim::Fault::Silent);
    QSignalSpy ended(m_channel, &AtChannel::transactionEnded);
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QVERIFY(m_channel->send(WriteNumber, "AT+DEVSN=A1\r\n", 300));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QCOMPARE(m_replies.size(), 1);
    QVERIFY(m_replies[0].isEmpty());
    QCOMPARE(m_channel->pendingType(), quint8(Idle));
    QVERIFY(!m_channel->portOpen());
}

void TestAtChannel::secondCommandRefusedWhileInFlight()
{
    m_sim->setFault(SpeakerSim::Fault::Silent);
    QSignalSpy ended(m_channel, &AtChannel::transactionEnded);
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QVERIFY(m_channel->send(WriteNumber, "AT+DEVSN=A1\r\n", 300));
    QVERIFY(!m_channel->send(ReadNumber, "AT+DEVSN\r\n", 300));
    QCOMPARE(m_channel->pendingType(), quint8(WriteNumber));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QCOMPARE(m_sim->commands(), QList<QByteArray>{"AT+DEVSN=A1\r\n"});

    // Idle again: the next command goes out.
    m_sim->setFault(SpeakerSim::Fault::None);
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QVERIFY(m_channel->send(ReadNumber, "AT+DEVSN\r\n", 300));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, WaitMs);
    QCOMPARE(m_sim->deviceNumber(), QStringLiteral("A1"));
}

void TestAtChannel::followUpKeepsPortOpen()
{
    bool openDuringFollowUp = false;
    m_followUp = [this, &openDuringFollowUp] {
        openDuringFollowUp = m_channel->portOpen();
        m_channel->send(WriteNumber, "AT+DEVSN=SMS99\r\n", 300);
        return AtChannel::ReplyResult::FollowUpSent;
    };
    QSignalSpy ended(m_channel, &AtChannel::transactionEnded);
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QVERIFY(m_channel->send(ReadInfo, "AT+INFO\n", 300));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QVERIFY(openDuringFollowUp);
    QCOMPARE(m_replies.size(), 2);
    QCOMPARE(m_sim->commands(), (QList<QByteArray>{"AT+INFO\n", "AT+DEVSN=SMS99\r\n"}));
    QCOMPARE(m_replies[1].text(), QStringLiteral("+ok\r\n\r\n"));
    QCOMPARE(m_sim->deviceNumber(), QStringLiteral("SMS99"));
}

void TestAtChannel::portVanishesMidTransaction()
{
    m_sim->setFault(SpeakerSim::Fault::Silent);
    QSignalSpy lost(m_channel, &AtChannel::portLost);
    QSignalSpy ended(m_channel, &AtChannel::transactionEnded);
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QVERIFY(m_channel->send(ReadNumber, "AT+DEVSN\r\n", 1000));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->commands().size(), 1, WaitMs);
    m_sim->stop();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QCOMPARE(lost.count(), 1);
    QVERIFY(!m_channel->portOpen());
    QCOMPARE(m_replies.size(), 1);
    QVERIFY(m_replies[0].isEmpty());
    // Nothing can be written to a port that is gone; the reply window still
    // ends the command.
    QVERIFY(!m_channel->send(ReadNumber, "AT+DEVSN\r\n", 300));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, WaitMs);
    // The port is gone for good: a new open fails cleanly. (Unless another
    // program has meanwhile been given the same pseudo-terminal number.)
    if (!QFile::exists(m_sim->portName()))
        QVERIFY(!m_channel->open_usb_uart(m_sim->portName()));
}

void TestAtChannel::endlessTalkerEndsAtDeadline()
{
    AtChannelSettings settings = AtChannelSettings::pellory();
    settings.maxReplyMs = 800;
    delete m_channel;
    m_channel = new AtChannel(settings, this);
    m_channel->setReplyHandler([this] { return handle(); });
    m_sim->setFault(SpeakerSim::Fault::Babble);
    QSignalSpy ended(m_channel, &AtChannel::transactionEnded);
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QVERIFY(m_channel->send(ReadNumber, "AT+DEVSN\r\n", 300));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QCOMPARE(m_replies.size(), 1);
    QVERIFY(m_replies[0].raw().contains("noise"));
}

void TestAtChannel::openFailure()
{
    QSignalSpy failed(m_channel, &AtChannel::openFailed);
    QVERIFY(!m_channel->open_usb_uart(QStringLiteral("/dev/no-such-speaker")));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("/dev/no-such-speaker"));
    QVERIFY(!m_channel->portOpen());
    QVERIFY(m_channel->takeReply().isEmpty());
}

void TestAtChannel::staleTimeoutDoesNothing()
{
    m_channel->ReadTimeoutMyCom();
    QVERIFY(m_replies.isEmpty());
    QVERIFY(!m_channel->replyTimer()->isActive());
}

QTEST_MAIN(TestAtChannel)
#include "tst_atchannel.moc"
