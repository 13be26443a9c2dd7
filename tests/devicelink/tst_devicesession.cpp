// The transaction base every device tool's session stands on, on a real
// pseudo-terminal against the simulated speaker: one transaction at a time,
// the busy state around it, a reply handed to the row that asked for it,
// follow-ups on the open port.
#include "atchannelsettings.h"
#include "devicesession.h"
#include "discoverypolicy.h"
#include "speakercommands.h"
#include "speakersim.h"

#include <QtTest>

namespace {
// Upper bound for every QTRY_* wait below. The sim answers over a real pseudo-terminal, so replies
// only arrive while the event loop runs inside those waits.
constexpr int WaitMs = 5000;

// Row codes that RecordingSession stores next to each reply, so a test can tell which row a reply
// was handed to.
enum Code : quint8
{
    ReadNumber = 1,
    WriteNumber = 2,
    Reset = 3,
};
constexpr AtCommandRow ReadRow{ReadNumber, SpeakerCommands::ReadDeviceNumber, 300,
                               ReplyForm::Payload};
// WriteRow carries no command of its own: the bytes come from the caller of send(), either a test
// or the follow-up in onReply.
constexpr AtCommandRow WriteRow{WriteNumber, nullptr, 300, ReplyForm::Status};
// With ReplyForm::Unread, onReply is still called once, but unreadRowIsNotRead expects the raw
// reply it gets to be empty.
constexpr AtCommandRow ResetRow{Reset, SpeakerCommands::Reset, 300, ReplyForm::Unread};

// A tool's session reduced to what the base asks of it: it records every
// reply with its row's code, and sends the follow-up it is given.
class RecordingSession : public DeviceSession
{
public:
    explicit RecordingSession(QObject *parent = nullptr)
        : DeviceSession(AtChannelSettings::pellory(), DiscoveryPolicy::pellory(), nullptr, parent)
    {
    }

    using DeviceSession::begin;
    using DeviceSession::end;
    using DeviceSession::send;

    // One entry per onReply call, in arrival order: the row's code and the reply's raw bytes.
    QList<QPair<quint8, QByteArray>> replies;
    QByteArray followUp; // written as WriteRow after the first reply
    // Overwritten on every reply, so after a follow-up it reflects the last handler call, when the
    // port had to be open for the follow-up's reply.
    bool portOpenInHandler = false;

protected:
    // FollowUpSent keeps the transaction and the busy state open for the write sent here.
    // TransactionOver lets the base end it, and the tests then see busy drop and the port closed.
    ReplyResult onReply(const AtCommandRow &row, const AtReply &reply) override
    {
        replies.append({row.code, reply.raw()});
        portOpenInHandler = channel()->portOpen();
        if (!followUp.isEmpty()) {
            // The field is copied and cleared before sending. The follow-up's own reply comes back
            // through this handler, now finds followUp empty and ends the transaction; without the
            // clear it would send again on every reply.
            const QByteArray bytes = followUp;
            followUp.clear();
            send(WriteRow, bytes);
            return ReplyResult::FollowUpSent;
        }
        return ReplyResult::TransactionOver;
    }
};
} // namespace

// init() gives each slot a fresh sim and session, and cleanup() deletes both, so no command log,
// reply list or open port carries over between slots.
class TestDeviceSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneTransactionAtATime();
    void replyReachesItsRow();
    void unreadRowIsNotRead();
    void followUpOnTheOpenPort();
    void endWithoutCommand();
    void openFailureLeavesIdle();

private:
    SpeakerSim *m_sim = nullptr;
    RecordingSession *m_session = nullptr;
};

void TestDeviceSession::init()
{
    m_sim = new SpeakerSim(SpeakerSim::Model::Lte, this);
    // The slot stops here if the pseudo-terminal cannot be created, before any session exists.
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    m_session = new RecordingSession(this);
}

void TestDeviceSession::cleanup()
{
    delete m_session;
    delete m_sim;
}

void TestDeviceSession::oneTransactionAtATime()
{
    QSignalSpy busy(m_session, &DeviceSession::busyChanged);
    QVERIFY(busy.isValid());
    // begin() opens the port and sets busy synchronously; the check right after needs no wait.
    QVERIFY(m_session->begin(m_sim->portName()));
    QVERIFY(m_session->busy());
    QVERIFY(m_session->send(ReadRow));
    // Refused: nothing opened again, nothing written under the first.
    QVERIFY(!m_session->begin(m_sim->portName()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->busy(), WaitMs);
    // The refused begin() added no busyChanged: only true at begin and false at the end of the
    // read.
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    QCOMPARE(busy.at(1).at(0).toBool(), false);
    // The sim logged exactly one command, so the refused begin() wrote nothing to the port.
    QCOMPARE(m_sim->commands(), QList<QByteArray>{SpeakerCommands::ReadDeviceNumber});
    // Once busy drops, the base has already closed the port.
    QVERIFY(!m_session->channel()->portOpen());
    // Idle again: the next one goes through.
    QVERIFY(m_session->begin(m_sim->portName()));
    QVERIFY(m_session->send(ReadRow));
    QTRY_COMPARE_WITH_TIMEOUT(m_session->replies.size(), 2, WaitMs);
}

void TestDeviceSession::replyReachesItsRow()
{
    QVERIFY(m_session->begin(m_sim->portName()));
    // The command written is exactly the string passed here, line ending included.
    QVERIFY(m_session->send(WriteRow, "AT+DEVSN=SMS42\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(m_session->replies.size(), 1, WaitMs);
    QCOMPARE(m_session->replies[0].first, quint8(WriteNumber));
    // raw() is the whole reply as read, trailing line breaks included.
    QCOMPARE(m_session->replies[0].second, QByteArray("+ok\r\n\r\n"));
    // The sim really applied the write: the number after '=' is now its device number.
    QCOMPARE(m_sim->deviceNumber(), QStringLiteral("SMS42"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->busy(), WaitMs);
}

void TestDeviceSession::unreadRowIsNotRead()
{
    QVERIFY(m_session->begin(m_sim->portName()));
    QVERIFY(m_session->send(ResetRow));
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->busy(), WaitMs);
    QCOMPARE(m_sim->commands(), QList<QByteArray>{SpeakerCommands::Reset});
    // The reply list is already final when busy drops, so a plain QCOMPARE suffices here.
    QCOMPARE(m_session->replies.size(), 1);
    QCOMPARE(m_session->replies[0].first, quint8(Reset));
    QVERIFY(m_session->replies[0].second.isEmpty());
}

void TestDeviceSession::followUpOnTheOpenPort()
{
    m_session->followUp = "AT+DEVSN=SMS7\r\n";
    QSignalSpy busy(m_session, &DeviceSession::busyChanged);
    QVERIFY(m_session->begin(m_sim->portName()));
    QVERIFY(m_session->send(ReadRow));
    QTRY_COMPARE_WITH_TIMEOUT(m_session->replies.size(), 2, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->busy(), WaitMs);
    QVERIFY(m_session->portOpenInHandler);
    QCOMPARE(m_session->replies[0].first, quint8(ReadNumber));
    QCOMPARE(m_session->replies[1].first, quint8(WriteNumber));
    QCOMPARE(m_sim->commands(),
             (QList<QByteArray>{SpeakerCommands::ReadDeviceNumber, "AT+DEVSN=SMS7\r\n"}));
    // One transaction: busy once, idle once.
    QCOMPARE(busy.count(), 2);
}

void TestDeviceSession::endWithoutCommand()
{
    QSignalSpy busy(m_session, &DeviceSession::busyChanged);
    QVERIFY(m_session->begin(m_sim->portName()));
    // end() with no command sent closes the port and emits busyChanged(false) before returning,
    // which is why nothing below waits.
    m_session->end();
    QVERIFY(!m_session->busy());
    QVERIFY(!m_session->channel()->portOpen());
    QCOMPARE(busy.count(), 2);
    QVERIFY(m_session->replies.isEmpty());
    QVERIFY(m_sim->commands().isEmpty());
}

void TestDeviceSession::openFailureLeavesIdle()
{
    QSignalSpy busy(m_session, &DeviceSession::busyChanged);
    // A path that cannot be opened makes begin() fail without ever entering the busy state or
    // emitting busyChanged.
    QVERIFY(!m_session->begin(QStringLiteral("/dev/no-such-speaker")));
    QVERIFY(!m_session->busy());
    QCOMPARE(busy.count(), 0);
    // The failed open left nothing behind that would block the next begin().
    QVERIFY(m_session->begin(m_sim->portName()));
}

QTEST_GUILESS_MAIN(TestDeviceSession)
#include "tst_devicesession.moc"
