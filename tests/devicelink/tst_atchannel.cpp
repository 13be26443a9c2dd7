// The AT channel on a real pseudo-terminal, against the simulated speaker.
#include "atchannel.h"
#include "operatorlog.h"
#include "speakersim.h"

#include <QTextEdit>
#include <QtTest>

namespace {
// Generous bounds: the tests wait for events, never sleep.
constexpr int WaitMs = 5000;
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
    void faultyReplies_data();
    void faultyReplies();
    void resetReplyNeverRead();
    void secondCommandRefusedWhileInFlight();
    void followUpKeepsPortOpen();
    void portVanishesMidTransaction();
    void endlessTalkerEndsAtDeadline();
    void openFailure();
    void staleTimeoutDoesNothing();

private:
    // A burner-style handler: generic framing, "设备无响应！" on no "+ok".
    int handle();

    SpeakerSim *m_sim = nullptr;
    AtChannel *m_channel = nullptr;
    QTextEdit *m_log = nullptr;
    QList<AtChannel::Framed> m_framed;
    std::function<int()> m_followUp;
};

void TestAtChannel::init()
{
    m_sim = new SpeakerSim(SpeakerSim::Model::Lte, this);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    AtChannelSettings settings = AtChannelSettings::pellory();
    m_channel = new AtChannel(settings, this);
    m_channel->setReplyHandler([this] { return handle(); });
    m_log = new QTextEdit;
    m_framed.clear();
    m_followUp = nullptr;
}

void TestAtChannel::cleanup()
{
    delete m_channel;
    delete m_sim;
    delete m_log;
}

int TestAtChannel::handle()
{
    const AtChannel::Framed framed = m_channel->frameReply(4);
    m_framed << framed;
    if (framed.outcome == AtChannel::Framed::NoResponse)
        OperatorLog::logLine(m_log, OperatorLog::Colour::Error, AtChannel::noResponseLine());
    if (framed.outcome == AtChannel::Framed::Ok && m_followUp) {
        auto followUp = m_followUp;
        m_followUp = nullptr;
        return followUp();
    }
    return 0;
}

void TestAtChannel::timerCreatedStopped()
{
    QTimer *timer = m_channel->replyTimer();
    QVERIFY(!timer->isActive());
    QVERIFY(!timer->isSingleShot());
    QCOMPARE(timer->interval(), 100);
    QCOMPARE(m_channel->pendingType(), quint8(0));
}

void TestAtChannel::roundTrip()
{
    QSignalSpy opened(m_channel, &AtChannel::opened);
    QSignalSpy ended(m_channel, &AtChannel::transactionEnded);
    QVERIFY(opened.isValid() && ended.isValid());
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QCOMPARE(opened.count(), 1);
    QVERIFY(m_channel->send(2, "AT+DEVSN\r\n", 300));
    QCOMPARE(m_channel->pendingType(), quint8(2));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QCOMPARE(m_framed.size(), 1);
    QCOMPARE(m_framed[0].outcome, AtChannel::Framed::Ok);
    QCOMPARE(m_framed[0].reply.payload(), m_sim->deviceNumber() + QLatin1String("\r\n\r\n"));
    QCOMPARE(m_sim->commands(), QList<QByteArray>{"AT+DEVSN\r\n"});
    QCOMPARE(m_channel->pendingType(), quint8(0));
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
    QVERIFY(m_channel->send(30, "AT+INFO\n", 300));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QCOMPARE(m_framed.size(), 1);
    const QString expected = QStringLiteral("+ok=%1,%2,%3,%4\r\n\r\n")
                                 .arg(m_sim->deviceNumber(), m_sim->imei(), m_sim->iccid(), m_sim->imsi());
    if (whole)
        QCOMPARE(m_framed[0].reply.text(), expected);
    else
        QVERIFY(expected.startsWith(m_framed[0].reply.text()) && m_framed[0].reply.text() != expected);
}

void TestAtChannel::faultyReplies_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("logged");
    QTest::newRow("OK instead of +ok") << int(SpeakerSim::Fault::NoOk) << int(AtChannel::Framed::NoResponse) << true;
    QTest::newRow("NUL before +ok") << int(SpeakerSim::Fault::NulInReply) << int(AtChannel::Framed::NoResponse)
                                    << true;
    QTest::newRow("+ERR") << int(SpeakerSim::Fault::Error) << int(AtChannel::Framed::NoResponse) << true;
    QTest::newRow("silence") << int(SpeakerSim::Fault::Silent) << int(AtChannel::Framed::Empty) << false;
}

void TestAtChannel::faultyReplies()
{
    QFETCH(int, fault);
    QFETCH(int, outcome);
    QFETCH(bool, logged);
    m_sim->setFault(SpeakerSim::Fault(fault));
    QSignalSpy ended(m_channel, &AtChannel::transactionEnded);
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QVERIFY(m_channel->send(1, "AT+DEVSN=A1\r\n", 300));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QCOMPARE(m_framed.size(), 1);
    QCOMPARE(int(m_framed[0].outcome), outcome);
    QCOMPARE(m_log->toPlainText().contains(QString::fromUtf8("设备无响应！")), logged);
    if (logged)
        QVERIFY(m_log->toHtml().contains(QLatin1String("#ff0000"), Qt::CaseInsensitive));
}

void TestAtChannel::resetReplyNeverRead()
{
    m_sim->setFault(SpeakerSim::Fault::NoOk); // would log if it were read
    QSignalSpy ended(m_channel, &AtChannel::transactionEnded);
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QVERIFY(m_channel->send(4, "AT+RELD\r\n", 300));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QCOMPARE(m_framed.size(), 1);
    QCOMPARE(m_framed[0].outcome, AtChannel::Framed::NotRead);
    QVERIFY(m_framed[0].reply.isEmpty());
    QVERIFY(m_log->toPlainText().isEmpty());
    QCOMPARE(m_sim->commands(), QList<QByteArray>{"AT+RELD\r\n"});
}

void TestAtChannel::secondCommandRefusedWhileInFlight()
{
    m_sim->setFault(SpeakerSim::Fault::Silent);
    QSignalSpy ended(m_channel, &AtChannel::transactionEnded);
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QVERIFY(m_channel->send(1, "AT+DEVSN=A1\r\n", 300));
    QVERIFY(!m_channel->send(2, "AT+DEVSN\r\n", 300));
    QCOMPARE(m_channel->pendingType(), quint8(1));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QCOMPARE(m_sim->commands(), QList<QByteArray>{"AT+DEVSN=A1\r\n"});

    // Idle again: the next command goes out.
    m_sim->setFault(SpeakerSim::Fault::None);
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QVERIFY(m_channel->send(2, "AT+DEVSN\r\n", 300));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, WaitMs);
    QCOMPARE(m_sim->deviceNumber(), QStringLiteral("A1"));
}

void TestAtChannel::followUpKeepsPortOpen()
{
    bool openDuringFollowUp = false;
    m_followUp = [this, &openDuringFollowUp] {
        openDuringFollowUp = m_channel->portOpen();
        m_channel->send(1, "AT+DEVSN=SMS99\r\n", 300);
        return 1;
    };
    QSignalSpy ended(m_channel, &AtChannel::transactionEnded);
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QVERIFY(m_channel->send(30, "AT+INFO\n", 300));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QVERIFY(openDuringFollowUp);
    QCOMPARE(m_framed.size(), 2);
    QCOMPARE(m_sim->commands(), (QList<QByteArray>{"AT+INFO\n", "AT+DEVSN=SMS99\r\n"}));
    QCOMPARE(m_framed[1].reply.text(), QStringLiteral("+ok\r\n\r\n"));
    QCOMPARE(m_sim->deviceNumber(), QStringLiteral("SMS99"));
}

void TestAtChannel::portVanishesMidTransaction()
{
    m_sim->setFault(SpeakerSim::Fault::Silent);
    QSignalSpy lost(m_channel, &AtChannel::portLost);
    QSignalSpy ended(m_channel, &AtChannel::transactionEnded);
    QVERIFY(m_channel->open_usb_uart(m_sim->portName()));
    QVERIFY(m_channel->send(2, "AT+DEVSN\r\n", 1000));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->commands().size(), 1, WaitMs);
    m_sim->stop();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QCOMPARE(lost.count(), 1);
    QVERIFY(!m_channel->portOpen());
    QCOMPARE(m_framed.size(), 1);
    QCOMPARE(m_framed[0].outcome, AtChannel::Framed::Empty);
    QVERIFY(!m_channel->write("AT+DEVSN\r\n"));
    // The port is gone for good: a new open fails cleanly.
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
    QVERIFY(m_channel->send(2, "AT+DEVSN\r\n", 300));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    QCOMPARE(m_framed.size(), 1);
    QVERIFY(m_framed[0].reply.raw().contains("noise"));
}

void TestAtChannel::openFailure()
{
    QSignalSpy failed(m_channel, &AtChannel::openFailed);
    QVERIFY(!m_channel->open_usb_uart(QStringLiteral("/dev/no-such-speaker")));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("/dev/no-such-speaker"));
    QVERIFY(!m_channel->portOpen());
    QVERIFY(m_channel->readAll().isEmpty());
}

void TestAtChannel::staleTimeoutDoesNothing()
{
    m_channel->ReadTimeoutMyCom();
    QVERIFY(m_framed.isEmpty());
    QVERIFY(!m_channel->replyTimer()->isActive());
}

QTEST_MAIN(TestAtChannel)
#include "tst_atchannel.moc"
