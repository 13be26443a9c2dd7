// A reply confirms only the command that asked for it. A speaker that
// answers late (here 450 ms after each command) lets a read's answer arrive
// in the reply window of the write that follows it. That answer is a "+ok="
// payload: it must never count the write as confirmed, in any tool. Every
// tool's write commands, against the simulated speaker on a real
// pseudo-terminal found through the port registry.
#include "brackwellsession.h"
#include "burnersession.h"
#include "harrowgatesession.h"
#include "speakersim.h"

#include <QtTest>

#include <functional>

namespace {
constexpr int WaitMs = 8000;
// Longer than a read's reply window (300 ms), shorter than that window and
// the write's (300 ms) together: the read's answer comes after the read has
// ended and while the write waits for its own. In the middle of that span,
// so that the write may start up to 150 ms late on a busy machine.
constexpr int ReplyDelayMs = 450;

enum class Tool
{
    Brackwell,
    Harrowgate,
    Dunmere,
    Pellory,
};

// Values every input rule of a profile takes.
ProfileValues valuesFor(const CloudProfile &profile)
{
    ProfileValues values;
    for (const CloudProfile::Field &field : profile.fields) {
        QString value = QStringLiteral("SN0001");
        if (field.server)
            value = QStringLiteral("1883,mqtt.example.com");
        else if (field.rule == CloudProfile::Field::Rule::PositiveNumber)
            value = QStringLiteral("60");
        else if (field.rule == CloudProfile::Field::Rule::CleanSession)
            value = QStringLiteral("1");
        values.insert(field.name, value);
    }
    return values;
}
} // namespace

Q_DECLARE_METATYPE(Tool)

class TestLateReply : public QObject
{
    Q_OBJECT

private slots:
    void lateReadAnswerConfirmsNoWrite_data();
    void lateReadAnswerConfirmsNoWrite();
};

void TestLateReply::lateReadAnswerConfirmsNoWrite_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<int>("tab"); // Brackwell's profile
    for (const CloudProfile &profile : CloudProfile::all()) {
        QTest::addRow("brackwell %s",
                      qPrintable(profile.writeFormat.section(QLatin1Char('='), 0, 0)))
            << Tool::Brackwell << profile.tab;
    }
    QTest::newRow("harrowgate AT+MQTT") << Tool::Harrowgate << 0;
    QTest::newRow("dunmere AT+DEVSN") << Tool::Dunmere << 0;
    QTest::newRow("pellory AT+DEVSN") << Tool::Pellory << 0;
}

void TestLateReply::lateReadAnswerConfirmsNoWrite()
{
    QFETCH(Tool, tool);
    QFETCH(int, tab);

    SpeakerSim sim;
    // A speaker without a 4G module: Dunmere writes the number at once.
    QVERIFY2(sim.plugIn(tool == Tool::Brackwell ? QStringLiteral("u2") : QStringLiteral("u1")),
             qPrintable(sim.errorString()));
    sim.setReplyDelay(ReplyDelayMs);
    const QString port = sim.portName();

    std::unique_ptr<DeviceSession> session;
    std::function<bool()> read;
    std::function<bool()> write;
    std::function<int()> confirmed;
    QByteArray writePrefix;
    switch (tool) {
    case Tool::Brackwell: {
        auto *s = new BrackwellSession;
        const CloudProfile &profile = CloudProfile::all().at(tab);
        read = [s, &profile] { return s->read(profile); };
        write = [s, &profile] { return s->set(profile, valuesFor(profile)); };
        confirmed = [s] { return int(s->writeCount()); };
        writePrefix = profile.writeFormat.section(QLatin1Char('='), 0, 0).toLatin1();
        session.reset(s);
        break;
    }
    case Tool::Harrowgate: {
        auto *s = new HarrowgateSession;
        MqttProfile profile;
        profile.server = QStringLiteral("1883,mqtt.example.com");
        profile.userName = QStringLiteral("user");
        profile.password = QStringLiteral("secret");
        profile.clientId = QStringLiteral("SN0001");
        profile.subTopic = QStringLiteral("s/1");
        profile.pubTopic = QStringLiteral("p/1");
        profile.keepAlive = QStringLiteral("60");
        profile.cleanSession = QStringLiteral("1");
        profile.protocolType = QStringLiteral("0");
        s->setProfile(profile);
        read = [s, port] { return s->read(port); };
        write = [s, port] { return s->set(port); };
        confirmed = [s] { return s->confirmedSets(); };
        writePrefix = "AT+MQTT=";
        session.reset(s);
        break;
    }
    case Tool::Dunmere:
    case Tool::Pellory: {
        auto *s = new BurnerSession(tool == Tool::Dunmere ? BurnerVariant::dunmere()
                                                          : BurnerVariant::pellory());
        s->discovery()->start();
        read = [s, port] { return s->read(port); };
        write = [s, port] { return s->set(QStringLiteral("SMS0001"), QString(), port); };
        confirmed = [s] { return s->burnCount(); };
        writePrefix = "AT+DEVSN=";
        session.reset(s);
        break;
    }
    }

    // The write starts as soon as the read has ended, from the event loop.
    int ended = 0;
    bool writeStarted = false;
    connect(session.get(), &DeviceSession::busyChanged, this, [&](bool busy) {
        if (busy)
            return;
        if (++ended == 1)
            QTimer::singleShot(0, this, [&] { writeStarted = write(); });
    });
    QVERIFY(read());
    QTRY_COMPARE_WITH_TIMEOUT(ended, 2, WaitMs);
    QVERIFY(writeStarted);

    // The write went out (the TCP profile's twice) and the speaker took it,
    // but its own answer came after its window: unconfirmed.
    const QList<QByteArray> commands = sim.commands();
    QVERIFY(commands.size() >= 2);
    for (int i = 1; i < commands.size(); ++i)
        QVERIFY2(commands.at(i).startsWith(writePrefix), commands.at(i).constData());
    QCOMPARE(confirmed(), 0);
}

QTEST_GUILESS_MAIN(TestLateReply)
#include "tst_latereply.moc"
