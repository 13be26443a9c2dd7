// The serial-number burners end to end: real windows offscreen, driven by
// key events, against simulated speakers that plug in through the port
// registry.
#include "atchannel.h"
#include "burnersession.h"
#include "portdiscovery.h"
#include "speakersim.h"
#include "widget.h"

#include <QComboBox>
#include <QDir>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

namespace {
constexpr int WaitMs = 5000;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One record line of the 4G file, the time left as a pattern.
QString recordPattern(const QString &number, const SpeakerSim &sim)
{
    return QRegularExpression::escape(QStringLiteral("\"\t%1\",\"\t%2\",\"\t%3\",\"\t%4\",")
                                          .arg(number, sim.imei(), sim.iccid(), sim.imsi())) +
           QString::fromUtf8("\\d{4}年\\d\\d月\\d\\d日 \\d\\d:\\d\\d:\\d\\d,\n");
}
} // namespace

class TestBurner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dunmereFullCycle();
    void prefixCheck_data();
    void prefixCheck();
    void incompleteInfoWritesNothing_data();
    void incompleteInfoWritesNothing();
    void deviceWithoutOkIsNotCounted();
    void hotPlugWhileIdle();
    void unplugDuringCommand();
    void readPlayAndReset();
    void dunmereTwentySpeakers();
    void pelloryListsPortsAndBurns();
    void pelloryRefusesOpenWhileBusy();
    void pelloryOpenFailure();
    void pelloryTwentySpeakers();

private:
    Widget *makeWindow(const BurnerVariant &variant);
    template <class T>
    T *child(const char *name)
    {
        T *w = m_window->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    bool buttonsEnabled();
    bool buttonsDisabled();
    // Types a number the way a scanner does and presses Enter.
    void scan(const QString &number);
    QString log() { return child<QTextEdit>("txtDataHex")->toPlainText(); }

    QTemporaryDir *m_workDir = nullptr;
    QString m_previousDir;
    SpeakerSim *m_sim = nullptr;
    Widget *m_window = nullptr;
};

void TestBurner::init()
{
    m_workDir = new QTemporaryDir;
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_workDir->path()));
    m_sim = new SpeakerSim;
}

void TestBurner::cleanup()
{
    delete m_window;
    m_window = nullptr;
    delete m_sim;
    QDir::setCurrent(m_previousDir);
    delete m_workDir;
}

Widget *TestBurner::makeWindow(const BurnerVariant &variant)
{
    m_window = new Widget(variant);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        qFatal("window not exposed");
    m_window->activateWindow();
    return m_window;
}

bool TestBurner::buttonsEnabled()
{
    return child<QPushButton>("setaliyun")->isEnabled() && child<QPushButton>("getaliyun")->isEnabled() &&
           child<QPushButton>("playallsoundkey")->isEnabled() && child<QPushButton>("resetconfig")->isEnabled();
}

bool TestBurner::buttonsDisabled()
{
    return !child<QPushButton>("setaliyun")->isEnabled() && !child<QPushButton>("getaliyun")->isEnabled() &&
           !child<QPushButton>("playallsoundkey")->isEnabled() && !child<QPushButton>("resetconfig")->isEnabled();
}

void TestBurner::scan(const QString &number)
{
    auto *edit = child<QLineEdit>("devicesn");
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), WaitMs);
    QTest::keyClicks(edit, number);
    QTest::keyClick(edit, Qt::Key_Return);
}

void TestBurner::dunmereFullCycle()
{
    QVERIFY2(m_sim->plugIn(QStringLiteral("lte-19d1")), qPrintable(m_sim->errorString()));
    makeWindow(BurnerVariant::dunmere());
    QVERIFY(m_window->windowTitle().startsWith(QString::fromUtf8("Dunmere V1.3 （4G） ")));
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QVERIFY(m_window->session()->discovery()->lteDevice());

    scan(QStringLiteral("SMS9923114990"));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->commands().size(), 2, WaitMs);
    QCOMPARE(m_sim->commands(), (QList<QByteArray>{"AT+INFO\n", "AT+DEVSN=SMS9923114990\r\n"}));
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 1);
    QVERIFY(log().contains(QString::fromUtf8("生产信息已记录！")));
    QVERIFY(log().contains(QString::fromUtf8("设备编号写入成功！")));
    QCOMPARE(m_sim->deviceNumber(), QStringLiteral("SMS9923114990"));

    // The record, byte for byte: the header once, one line per device.
    const QByteArray record = readFile(QString::fromUtf8("生产记录.csv"));
    const QRegularExpression one(QStringLiteral("^DeviceName,IMEI,ICCID,IMSI,Production time,\n") +
                                 recordPattern(QStringLiteral("SMS9923114990"), *m_sim) + QLatin1Char('$'));
    QVERIFY2(one.match(QString::fromUtf8(record)).hasMatch(), record.constData());
    QVERIFY(!child<QLineEdit>("file_name")->isEnabled());
    QVERIFY(!child<QLineEdit>("cmp_name")->isEnabled());

    // Ready for the next scan: focus in the number, its text selected.
    auto *edit = child<QLineEdit>("devicesn");
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), WaitMs);
    QCOMPARE(edit->selectedText(), QStringLiteral("SMS9923114990"));
}

void TestBurner::prefixCheck_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("line");   // "" for none
    QTest::addColumn<bool>("sent");
    QTest::newRow("no prefix") << QString() << QStringLiteral("SMS9923114990") << QString() << true;
    QTest::newRow("match") << QStringLiteral("SMS99") << QStringLiteral("SMS9923114990") << QString() << true;
    QTest::newRow("equal to prefix") << QStringLiteral("SMS99") << QStringLiteral("SMS99")
                                     << QString::fromUtf8("输入设备名称错误") << false;
    QTest::newRow("shorter than prefix") << QStringLiteral("SMS99") << QStringLiteral("SMS")
                                         << QString::fromUtf8("输入设备名称错误") << false;
    QTest::newRow("mismatch") << QStringLiteral("SMS99") << QStringLiteral("SMT9923114990")
                              << QString::fromUtf8("匹配名称错误！") << false;
    QTest::newRow("case differs") << QStringLiteral("sms99") << QStringLiteral("SMS9923114990")
                                  << QString::fromUtf8("匹配名称错误！") << false;
}

void TestBurner::prefixCheck()
{
    QFETCH(QString, prefix);
    QFETCH(QString, number);
    QFETCH(QString, line);
    QFETCH(bool, sent);
    QVERIFY(m_sim->plugIn(QStringLiteral("lte-19d1")));
    makeWindow(BurnerVariant::dunmere());
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QTest::keyClicks(child<QLineEdit>("cmp_name"), prefix);
    child<QLineEdit>("devicesn")->setFocus();
    scan(number);

    // The prefix is fixed after the first set, whatever its outcome.
    QVERIFY(!child<QLineEdit>("cmp_name")->isEnabled());
    if (sent) {
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->commands().size(), 2, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
        QVERIFY(!child<QLineEdit>("file_name")->isEnabled());
        // The "匹配" line went with the log cleared by the open.
        QVERIFY(!log().contains(QString::fromUtf8("匹配名称")));
    } else {
        QCOMPARE(log(), line);
        QVERIFY(child<QTextEdit>("txtDataHex")->toHtml().contains(QLatin1String("#ff0000"), Qt::CaseInsensitive));
        // Dunmere keeps the buttons off until the next device change; the
        // record file name stays open.
        QVERIFY(buttonsDisabled());
        QVERIFY(child<QLineEdit>("file_name")->isEnabled());
        QVERIFY(!m_window->session()->channel()->portOpen());
        m_sim->unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->session()->discovery()->devicePresent(), WaitMs);
        QVERIFY(m_sim->commands().isEmpty());
        QVERIFY(m_sim->plugIn(QStringLiteral("lte-19d1")));
        QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    }
}

void TestBurner::incompleteInfoWritesNothing_data()
{
    QTest::addColumn<QString>("imei");
    QTest::addColumn<QString>("iccid");
    QTest::addColumn<QString>("imsi");
    QTest::newRow("no IMSI") << QStringLiteral("866580896712345") << QStringLiteral("8986") << QString();
    QTest::newRow("no IMEI") << QString() << QStringLiteral("8986") << QStringLiteral("4600");
}

void TestBurner::incompleteInfoWritesNothing()
{
    QFETCH(QString, imei);
    QFETCH(QString, iccid);
    QFETCH(QString, imsi);
    m_sim->setImei(imei);
    m_sim->setIccid(iccid);
    m_sim->setImsi(imsi);
    QVERIFY(m_sim->plugIn(QStringLiteral("lte-19d1")));
    makeWindow(BurnerVariant::dunmere());
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    scan(QStringLiteral("SMS9923114990"));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QString::fromUtf8("读取设备信息失败！")), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QCOMPARE(m_sim->commands(), QList<QByteArray>{"AT+INFO\n"});
    QVERIFY(!QFile::exists(QString::fromUtf8("生产记录.csv")));
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 0);
}

void TestBurner::deviceWithoutOkIsNotCounted()
{
    QVERIFY(m_sim->plugIn(QStringLiteral("u2"))); // 4G by identity: still reads info
    makeWindow(BurnerVariant::dunmere());
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    m_sim->setFault(SpeakerSim::Fault::NoOk);
    scan(QStringLiteral("SMS1"));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QString::fromUtf8("设备无响应！")), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 0);
    QCOMPARE(m_sim->commands(), QList<QByteArray>{"AT+INFO\n"});
}

void TestBurner::hotPlugWhileIdle()
{
    makeWindow(BurnerVariant::dunmere());
    QVERIFY(buttonsDisabled());
    QVERIFY(m_sim->plugIn(QStringLiteral("lte-19d1")));
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    child<QLineEdit>("devicesn")->setText(QStringLiteral("OLD123"));
    m_sim->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(buttonsDisabled(), WaitMs);
    QVERIFY(m_sim->plugIn(QStringLiteral("lte-19d1")));
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QCOMPARE(child<QLineEdit>("devicesn")->text(), QString());
    QVERIFY(child<QLineEdit>("devicesn")->hasFocus());
}

void TestBurner::unplugDuringCommand()
{
    QVERIFY(m_sim->plugIn(QStringLiteral("lte-19d1")));
    makeWindow(BurnerVariant::dunmere());
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    m_sim->setFault(SpeakerSim::Fault::Silent);
    scan(QStringLiteral("SMS1"));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->commands().size(), 1, WaitMs);
    m_sim->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->session()->channel()->inTransaction(), WaitMs);
    QVERIFY(buttonsDisabled());
    QVERIFY(!m_window->session()->channel()->portOpen());
    m_sim->setFault(SpeakerSim::Fault::None);
    QVERIFY(m_sim->plugIn(QStringLiteral("lte-19d1")));
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
}

void TestBurner::readPlayAndReset()
{
    m_sim->setDeviceNumber(QStringLiteral("AB<1>&"));
    QVERIFY(m_sim->plugIn(QStringLiteral("lte-19d1")));
    makeWindow(BurnerVariant::dunmere());
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);

    QTest::keyClick(child<QLineEdit>("devicesn"), Qt::Key_F2);
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QString::fromUtf8("读取设备编号:AB<1>&")), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);

    QTest::mouseClick(child<QPushButton>("playallsoundkey"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QString::fromUtf8("开始播报声音！")), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);

    // The reset's reply is never read: no line, whatever the device says.
    m_sim->setFault(SpeakerSim::Fault::NoOk);
    QTest::mouseClick(child<QPushButton>("resetconfig"), Qt::LeftButton);
    QVERIFY(buttonsDisabled());
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QCOMPARE(log(), QString());
    QCOMPARE(m_sim->commands(),
             (QList<QByteArray>{"AT+DEVSN\r\n", "AT+PLAYALL\r\n", "AT+RELD\r\n"}));
}

void TestBurner::dunmereTwentySpeakers()
{
    makeWindow(BurnerVariant::dunmere());
    QStringList numbers;
    for (int i = 0; i < 20; ++i) {
        const QString number = QStringLiteral("SMS99%1").arg(231149900 + i);
        numbers << number;
        m_sim->setImsi(QStringLiteral("46001%1").arg(1000000000 + i));
        QVERIFY(m_sim->plugIn(QStringLiteral("lte-19d1")));
        QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
        QCOMPARE(child<QLineEdit>("devicesn")->text(), QString());
        scan(number);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLCDNumber>("lcdNumber")->intValue(), i + 1, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
        QCOMPARE(m_sim->deviceNumber(), number);
        m_sim->unplug();
        QTRY_VERIFY_WITH_TIMEOUT(buttonsDisabled(), WaitMs);
    }
    const QStringList lines = QString::fromUtf8(readFile(QString::fromUtf8("生产记录.csv"))).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 22); // header, 20 records, empty piece after the last line feed
    for (int i = 0; i < 20; ++i)
        QVERIFY(lines.at(i + 1).startsWith(QStringLiteral("\"\t%1\",").arg(numbers.at(i))));
    QCOMPARE(m_window->session()->burnCount(), 20);
}

void TestBurner::pelloryListsPortsAndBurns()
{
    QVERIFY(m_sim->plugIn(QStringLiteral("u1")));
    makeWindow(BurnerVariant::pellory());
    QVERIFY(m_window->windowTitle().startsWith(QString::fromUtf8("Pellory V1.1 （4G） ")));
    auto *ports = child<QComboBox>("cboxPortName");
    QVERIFY(ports->findText(m_sim->portName()) >= 0);
    ports->setCurrentText(m_sim->portName());
    QVERIFY(buttonsEnabled());
    scan(QStringLiteral("WIFI0001"));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QString::fromUtf8("设备编号写入成功！")), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QCOMPARE(m_sim->commands(), QList<QByteArray>{"AT+DEVSN=WIFI0001\r\n"});
    QVERIFY(log().contains(QString::fromUtf8("设置设备编号:WIFI0001")));
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 1);
    QVERIFY(!QFile::exists(QString::fromUtf8("生产记录.csv")));
}

void TestBurner::pelloryRefusesOpenWhileBusy()
{
    QVERIFY(m_sim->plugIn(QStringLiteral("u1")));
    makeWindow(BurnerVariant::pellory());
    child<QComboBox>("cboxPortName")->setCurrentText(m_sim->portName());
    m_sim->setFault(SpeakerSim::Fault::Silent);
    scan(QStringLiteral("WIFI0001"));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->commands().size(), 1, WaitMs);
    QVERIFY(buttonsDisabled());
    // A second command while the first is in flight: the open step refuses,
    // whether it comes from the key or straight from the slot.
    QTest::keyClick(child<QLineEdit>("devicesn"), Qt::Key_Return);
    m_window->on_getaliyun_clicked();
    QVERIFY(m_window->session()->channel()->portOpen());
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QCOMPARE(m_sim->commands(), QList<QByteArray>{"AT+DEVSN=WIFI0001\r\n"});
    QVERIFY(!log().contains(QString::fromUtf8("串口打开失败")));
}

void TestBurner::pelloryOpenFailure()
{
    makeWindow(BurnerVariant::pellory());
    auto *ports = child<QComboBox>("cboxPortName");
    ports->addItem(QStringLiteral("/dev/no-such-speaker"));
    ports->setCurrentText(QStringLiteral("/dev/no-such-speaker"));
    scan(QStringLiteral("WIFI0001"));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QString::fromUtf8("串口打开失败")), WaitMs);
    QVERIFY(child<QTextEdit>("txtDataHex")->toHtml().contains(QLatin1String("#ff0000"), Qt::CaseInsensitive));
    QVERIFY(buttonsEnabled());
}

void TestBurner::pelloryTwentySpeakers()
{
    // One USB socket, one port name, twenty speakers in turn.
    m_sim->setLinkPath(m_workDir->filePath(QStringLiteral("ttyWIFI")));
    QVERIFY(m_sim->plugIn(QStringLiteral("u1")));
    makeWindow(BurnerVariant::pellory());
    child<QComboBox>("cboxPortName")->setCurrentText(m_sim->portName());
    QCOMPARE(child<QComboBox>("cboxPortName")->currentText(), m_sim->portName());
    for (int i = 0; i < 20; ++i) {
        if (i > 0)
            QVERIFY(m_sim->plugIn(QStringLiteral("u1")));
        const QString number = QStringLiteral("WIFI%1").arg(1000 + i);
        auto *edit = child<QLineEdit>("devicesn");
        edit->selectAll();
        scan(number);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLCDNumber>("lcdNumber")->intValue(), i + 1, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
        QCOMPARE(m_sim->deviceNumber(), number);
        m_sim->unplug();
    }
    QCOMPARE(m_window->session()->burnCount(), 20);
}

QTEST_MAIN(TestBurner)
#include "tst_burner.moc"
