// The serial-number burners end to end: real windows offscreen, driven by
// key events, against simulated speakers that plug in through the port
// registry.
#include "../common/shortdevicechanges.h"
#include "../common/testfiles.h"
#include "atchannel.h"
#include "burnersession.h"
#include "burnerwindow.h"
#include "portdiscovery.h"
#include "speakersim.h"
#include "virtualports.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using TestFiles::readFile;

namespace {
constexpr int WaitMs = 5000;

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
    void initTestCase();
    void init();
    void cleanup();

    void dunmereFullCycle();
    void numberShownAsTyped_data();
    void numberShownAsTyped();
    void prefixCheck_data();
    void prefixCheck();
    void nonAsciiNeverReachesTheWire_data();
    void nonAsciiNeverReachesTheWire();
    void incompleteInfoWritesNothing_data();
    void incompleteInfoWritesNothing();
    void unansweredStepIsNotCounted_data();
    void unansweredStepIsNotCounted();
    void recordFile_data();
    void recordFile();
    void lteSeenThenOtherSpeakerGetsInfo();
    void hotPlugWhileIdle();
    void typingElsewhereKeepsFocus_data();
    void typingElsewhereKeepsFocus();
    void unplugDuringCommand();
    void dunmereOpenFailure();
    void readPlayAndReset();
    void dunmereTwoSpeakersRefused();
    void dunmereTwentySpeakers();
    void pelloryListsPortsAndBurns();
    void pelloryRefusesOpenWhileBusy();
    void pelloryPortChoiceReturnsFocus_data();
    void pelloryPortChoiceReturnsFocus();
    void pelloryOpenFailure();
    void pelloryChoosesTheSpeakerAndReportsSilence();
    void pelloryTwentySpeakers();

private:
    Widget *makeWindow(const BurnerVariant &variant);
    // Plugs in a speaker of the model, opens Dunmere (lte) or Pellory with
    // the speaker's port chosen, and waits for the buttons.
    void startBurner(bool lte, const QString &model);
    // The command and every follow-up it sent are answered: compare the
    // whole command list only after this, so an extra command shows.
    bool transactionOver();
    template <class T> T *child(const char *name)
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
    // The number field holds the focus, its text selected for the next scan.
    bool readyForScan(const QString &number);
    QString log() { return child<QTextEdit>("txtDataHex")->toPlainText(); }

    QTemporaryDir *m_workDir = nullptr;
    // Every line the burner logged, as its format: the pane of Dunmere is
    // cleared when a command opens the port.
    QStringList m_logged;
    QString m_previousDir;
    SpeakerSim *m_sim = nullptr;
    Widget *m_window = nullptr;
};

void TestBurner::initTestCase()
{
    ShortDeviceChanges::apply();
}

void TestBurner::init()
{
    m_workDir = new QTemporaryDir;
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_workDir->path()));
    m_sim = new SpeakerSim;
    m_logged.clear();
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
    connect(m_window->session(), &BurnerSession::logLine, this,
            [this](OperatorLog::Colour, const QString &format) { m_logged << format; });
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        qFatal("window not exposed");
    m_window->activateWindow();
    return m_window;
}

void TestBurner::startBurner(bool lte, const QString &model)
{
    QVERIFY2(m_sim->plugIn(model), qPrintable(m_sim->errorString()));
    makeWindow(lte ? BurnerVariant::dunmere() : BurnerVariant::pellory());
    if (!lte)
        child<QComboBox>("cboxPortName")->setCurrentText(m_sim->portName());
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
}

bool TestBurner::readyForScan(const QString &number)
{
    auto *edit = child<QLineEdit>("devicesn");
    return edit->hasFocus() && edit->text() == number && edit->selectedText() == number;
}

bool TestBurner::transactionOver()
{
    return !m_window->session()->channel()->inTransaction();
}

bool TestBurner::buttonsEnabled()
{
    return child<QPushButton>("setaliyun")->isEnabled() &&
           child<QPushButton>("getaliyun")->isEnabled() &&
           child<QPushButton>("playallsoundkey")->isEnabled() &&
           child<QPushButton>("resetconfig")->isEnabled();
}

bool TestBurner::buttonsDisabled()
{
    return !child<QPushButton>("setaliyun")->isEnabled() &&
           !child<QPushButton>("getaliyun")->isEnabled() &&
           !child<QPushButton>("playallsoundkey")->isEnabled() &&
           !child<QPushButton>("resetconfig")->isEnabled();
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
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver(), WaitMs);
    QCOMPARE(m_sim->commands(), (QList<QByteArray>{"AT+INFO\n", "AT+DEVSN=SMS9923114990\r\n"}));
    QVERIFY(buttonsEnabled());
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 1);
    QVERIFY(log().contains(QString::fromUtf8("生产信息已记录！")));
    QVERIFY(log().contains(QString::fromUtf8("设备编号写入成功！")));
    QCOMPARE(m_sim->deviceNumber(), QStringLiteral("SMS9923114990"));

    // The record, byte for byte: the header once, one line per device.
    const QByteArray record = readFile(QString::fromUtf8("生产记录.csv"));
    const QRegularExpression one(QStringLiteral("^DeviceName,IMEI,ICCID,IMSI,Production time,\n") +
                                 recordPattern(QStringLiteral("SMS9923114990"), *m_sim) +
                                 QLatin1Char('$'));
    QVERIFY2(one.match(QString::fromUtf8(record)).hasMatch(), record.constData());
    QVERIFY(!child<QLineEdit>("file_name")->isEnabled());
    QVERIFY(!child<QLineEdit>("cmp_name")->isEnabled());

    // Ready for the next scan: focus in the number, its text selected.
    auto *edit = child<QLineEdit>("devicesn");
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), WaitMs);
    QCOMPARE(edit->selectedText(), QStringLiteral("SMS9923114990"));
}

void TestBurner::numberShownAsTyped_data()
{
    QTest::addColumn<bool>("lte");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("number");
    // Without a "<" nothing in the line looks like markup.
    QTest::newRow("dunmere") << true << QStringLiteral("lte-19d1") << QStringLiteral("AB&1>2");
    QTest::newRow("pellory") << false << QStringLiteral("u1") << QStringLiteral("AB&1>2");
    QTest::newRow("dunmere, all three")
        << true << QStringLiteral("lte-19d1") << QStringLiteral("AB&1<2>");
}

// The validator admits "&", "<" and ">": the progress line shows them as
// typed, not as entities.
void TestBurner::numberShownAsTyped()
{
    QFETCH(bool, lte);
    QFETCH(QString, model);
    QFETCH(QString, number);
    startBurner(lte, model);
    scan(number);
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QString::fromUtf8("设备编号写入成功！")), WaitMs);
    QCOMPARE(m_sim->deviceNumber(), number);
    const QStringList lines = log().split(QLatin1Char('\n'));
    QCOMPARE(lines.filter(QString::fromUtf8("设置设备编号:")).size(), 1);
    QVERIFY2(lines.filter(QString::fromUtf8("设置设备编号:"))
                 .first()
                 .endsWith(QString::fromUtf8("设置设备编号:") + number),
             qPrintable(log()));
}

void TestBurner::nonAsciiNeverReachesTheWire_data()
{
    QTest::addColumn<bool>("lte");
    QTest::addColumn<QString>("model");
    QTest::newRow("dunmere") << true << QStringLiteral("lte-19d1");
    QTest::newRow("pellory") << false << QStringLiteral("u1");
}

// The number field's rule admits ASCII only: a character typed by a scanner
// or pasted never enters it, so the speaker gets the number as shown.
void TestBurner::nonAsciiNeverReachesTheWire()
{
    QFETCH(bool, lte);
    QFETCH(QString, model);
    startBurner(lte, model);
    auto *edit = child<QLineEdit>("devicesn");
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), WaitMs);
    QTest::keyClicks(edit, QStringLiteral("SN1"));
    for (const QString &c : {QString::fromUtf8("中"), QString::fromUtf8("\xC3\xA9")})
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, c, Qt::NoModifier);
    QApplication::clipboard()->setText(QString::fromUtf8("设备2"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("SN1"));
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QString::fromUtf8("设备编号写入成功！")), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver(), WaitMs);
    QCOMPARE(m_sim->commands().last(), QByteArray("AT+DEVSN=SN1\r\n"));
    QCOMPARE(m_sim->deviceNumber(), QStringLiteral("SN1"));
}

void TestBurner::prefixCheck_data()
{
    QTest::addColumn<bool>("lte");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("line"); // "" for none
    QTest::addColumn<bool>("sent");
    const QString sms = QStringLiteral("SMS9923114990");
    const QString lengthError = QString::fromUtf8("输入设备名称错误");
    const QString mismatch = QString::fromUtf8("匹配名称错误！");
    for (const bool lte : {true, false}) {
        const char *tool = lte ? "dunmere" : "pellory";
        const auto row = [tool](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", tool, name);
        };
        row("no prefix") << lte << QString() << sms << QString() << true;
        row("match") << lte << QStringLiteral("SMS99") << sms << QString() << true;
        row("equal to prefix") << lte << QStringLiteral("SMS99") << QStringLiteral("SMS99")
                               << lengthError << false;
        row("shorter than prefix")
            << lte << QStringLiteral("SMS99") << QStringLiteral("SMS") << lengthError << false;
        row("mismatch") << lte << QStringLiteral("SMS99") << QStringLiteral("SMT9923114990")
                        << mismatch << false;
        row("case differs") << lte << QStringLiteral("sms99") << sms << mismatch << false;
    }
}

void TestBurner::prefixCheck()
{
    QFETCH(bool, lte);
    QFETCH(QString, prefix);
    QFETCH(QString, number);
    QFETCH(QString, line);
    QFETCH(bool, sent);
    startBurner(lte, lte ? QStringLiteral("lte-19d1") : QStringLiteral("u1"));
    QTest::keyClicks(child<QLineEdit>("cmp_name"), prefix);
    child<QLineEdit>("devicesn")->setFocus();
    scan(number);

    // The prefix is fixed by the first number that passes it; a refused
    // one leaves it open for a correction.
    QCOMPARE(!child<QLineEdit>("cmp_name")->isEnabled(), sent);
    // "匹配" only when a prefix was checked and matched.
    QCOMPARE(m_logged.contains(QString::fromUtf8("匹配")), sent && !prefix.isEmpty());
    if (sent) {
        QTRY_VERIFY_WITH_TIMEOUT(transactionOver(), WaitMs);
        QCOMPARE(m_sim->commands().size(), lte ? 2 : 1);
        QVERIFY(buttonsEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(readyForScan(number), WaitMs);
        if (lte) {
            QVERIFY(!child<QLineEdit>("file_name")->isEnabled());
            // The "匹配" line went with the log cleared by the open.
            QVERIFY(!log().contains(QString::fromUtf8("匹配")));
        } else {
            // Pellory keeps it, a line of its own before the command's.
            const QStringList lines = log().split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), prefix.isEmpty() ? 2 : 3);
            QCOMPARE(lines.first() == QString::fromUtf8("匹配"), !prefix.isEmpty());
        }
        if (prefix.isEmpty())
            return;
        // A label of another batch once the prefix is fixed: refused with
        // the batch's prefix named, and the next scan is tried again.
        const int commandsBefore = m_sim->commands().size();
        scan(QStringLiteral("SMT9923114990"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            log().endsWith(
                QString::fromUtf8("匹配名称错误！\n请核对设备编号后重新扫码（本批匹配字母：%1）")
                    .arg(prefix)),
            qPrintable(log()), WaitMs);
        QVERIFY(buttonsEnabled());
        QCOMPARE(m_sim->commands().size(), commandsBefore);
        QVERIFY(!child<QLineEdit>("cmp_name")->isEnabled());
        return;
    }

    QCOMPARE(log(), line + QString::fromUtf8("\n请核对设备编号，或更正匹配字母后重新扫码"));
    QVERIFY(child<QTextEdit>("txtDataHex")
                ->toHtml()
                .contains(QLatin1String("#ff0000"), Qt::CaseInsensitive));
    QVERIFY(!m_window->session()->channel()->portOpen());
    // Ready for the corrected number.
    QVERIFY(readyForScan(number));
    // Dunmere takes the next scan at once, without a replug; the record
    // file name stays open.
    QVERIFY(buttonsEnabled());
    if (lte)
        QVERIFY(child<QLineEdit>("file_name")->isEnabled());
    QVERIFY(m_sim->commands().isEmpty());
    // The operator corrects the prefix and scans again: burned, and the
    // prefix is fixed from then on.
    auto *prefixEdit = child<QLineEdit>("cmp_name");
    prefixEdit->setFocus();
    prefixEdit->selectAll();
    QTest::keyClicks(prefixEdit, QStringLiteral("SMS99"));
    child<QLineEdit>("devicesn")->setFocus();
    child<QLineEdit>("devicesn")->selectAll();
    scan(QStringLiteral("SMS9923114990"));
    QTRY_COMPARE_WITH_TIMEOUT(child<QLCDNumber>("lcdNumber")->intValue(), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver(), WaitMs);
    QVERIFY(!prefixEdit->isEnabled());
    QCOMPARE(m_sim->deviceNumber(), QStringLiteral("SMS9923114990"));
}

void TestBurner::incompleteInfoWritesNothing_data()
{
    QTest::addColumn<QString>("imei");
    QTest::addColumn<QString>("iccid");
    QTest::addColumn<QString>("imsi");
    QTest::newRow("no IMSI") << QStringLiteral("866580896712340") << QStringLiteral("8986")
                             << QString();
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

void TestBurner::unansweredStepIsNotCounted_data()
{
    QTest::addColumn<bool>("lte");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("unanswered"); // the command answered without "+ok"
    QTest::addColumn<QList<QByteArray>>("commands");
    // A 4G module found by its USB identity reads its information too.
    QTest::newRow("dunmere, info")
        << true << QStringLiteral("u2") << QByteArray("AT+INFO") << QList<QByteArray>{"AT+INFO\n"};
    QTest::newRow("dunmere, write") << true << QStringLiteral("lte-19d1") << QByteArray("AT+DEVSN=")
                                    << QList<QByteArray>{"AT+INFO\n", "AT+DEVSN=SMS1\r\n"};
    QTest::newRow("pellory, write") << false << QStringLiteral("u1") << QByteArray("AT+DEVSN=")
                                    << QList<QByteArray>{"AT+DEVSN=SMS1\r\n"};
}

void TestBurner::unansweredStepIsNotCounted()
{
    QFETCH(bool, lte);
    QFETCH(QString, model);
    QFETCH(QByteArray, unanswered);
    QFETCH(QList<QByteArray>, commands);
    startBurner(lte, model);
    connect(m_sim, &SpeakerSim::commandReceived, this, [&](const QByteArray &command) {
        if (command.startsWith(unanswered))
            m_sim->setFault(SpeakerSim::Fault::NoOk);
    });
    scan(QStringLiteral("SMS1"));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QString::fromUtf8("设备无响应！")), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QCOMPARE(m_sim->commands(), commands);
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 0);
    QCOMPARE(m_window->session()->burnCount(), 0);
    QVERIFY(!log().contains(QString::fromUtf8("设备编号写入成功！")));
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QStringLiteral("SMS1")), WaitMs);
}

void TestBurner::recordFile_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("blocked");
    // Empty: the default file, whose name the field shows from then on.
    QTest::newRow("empty field") << QString() << false;
    // Held by another program (a folder of that name here): no confirmation,
    // and the number is still written.
    QTest::newRow("file cannot be opened") << QString::fromUtf8("生产记录") << true;
}

void TestBurner::recordFile()
{
    QFETCH(QString, field);
    QFETCH(bool, blocked);
    const QString fileName = QString::fromUtf8("生产记录.csv");
    if (blocked)
        QVERIFY(QDir().mkdir(fileName));
    startBurner(true, QStringLiteral("lte-19d1"));
    child<QLineEdit>("file_name")->setText(field);
    scan(QStringLiteral("SMS1"));
    QTRY_COMPARE_WITH_TIMEOUT(child<QLCDNumber>("lcdNumber")->intValue(), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QCOMPARE(m_sim->deviceNumber(), QStringLiteral("SMS1"));
    QCOMPARE(child<QLineEdit>("file_name")->text(), QString::fromUtf8("生产记录"));
    QCOMPARE(log().contains(QString::fromUtf8("生产信息已记录！")), !blocked);
    QCOMPARE(QFileInfo(fileName).isFile(), !blocked);
    if (!blocked)
        QVERIFY(readFile(fileName).startsWith(
            "DeviceName,IMEI,ICCID,IMSI,Production time,\n\"\tSMS1\","));
}

// The flag that makes a set start with "AT+INFO\n" stays once a 4G module was
// seen: a later speaker that cannot answer it gets no number.
void TestBurner::lteSeenThenOtherSpeakerGetsInfo()
{
    startBurner(true, QStringLiteral("lte-19d1"));
    m_sim->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(buttonsDisabled(), WaitMs);
    QVERIFY(m_sim->plugIn(QStringLiteral("u1"))); // WiFi bridge, found by USB identity
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    scan(QStringLiteral("SMS1"));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QString::fromUtf8("设备无响应！")), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QCOMPARE(m_sim->commands(), QList<QByteArray>{"AT+INFO\n"});
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 0);
    QVERIFY(!QFile::exists(QString::fromUtf8("生产记录.csv")));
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

void TestBurner::typingElsewhereKeepsFocus_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("replug"); // else a read's reply ends while typing
    QTest::newRow("prefix, speaker plugged in") << QStringLiteral("cmp_name") << true;
    QTest::newRow("record file, speaker plugged in") << QStringLiteral("file_name") << true;
    QTest::newRow("prefix, reply") << QStringLiteral("cmp_name") << false;
}

// What happens by itself while the operator types the prefix or the file
// name (a speaker plugged in, a command ending) leaves the keys in that field.
void TestBurner::typingElsewhereKeepsFocus()
{
    QFETCH(QString, field);
    QFETCH(bool, replug);
    startBurner(true, QStringLiteral("lte-19d1"));
    if (!replug)
        QTest::mouseClick(child<QPushButton>("getaliyun"), Qt::LeftButton);
    auto *edit = m_window->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), WaitMs);
    edit->clear();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("SMS9"));
    if (replug) {
        m_sim->unplug();
        QTRY_VERIFY_WITH_TIMEOUT(buttonsDisabled(), WaitMs);
        QVERIFY(m_sim->plugIn(QStringLiteral("lte-19d1")));
        QCOMPARE(child<QLineEdit>("devicesn")->text(), QString());
    } else {
        QVERIFY(m_window->session()->channel()->inTransaction());
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QString::fromUtf8("读取设备编号:")), WaitMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QVERIFY(edit->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("9"));
    QCOMPARE(edit->text(), QStringLiteral("SMS99"));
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
    // The removal may be reported after the command has timed out: device
    // changes come in bursts and are taken together once the line is quiet.
    QTRY_VERIFY_WITH_TIMEOUT(buttonsDisabled(), WaitMs);
    QVERIFY(!m_window->session()->channel()->portOpen());
    m_sim->setFault(SpeakerSim::Fault::None);
    QVERIFY(m_sim->plugIn(QStringLiteral("lte-19d1")));
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
}

// The speaker's port held by another program: nothing is sent, the buttons
// come back (the speaker is still there) and the number is ready again.
void TestBurner::dunmereOpenFailure()
{
    startBurner(true, QStringLiteral("lte-19d1"));
    QSerialPort holder(m_sim->portName());
    QVERIFY(holder.open(QIODevice::ReadWrite));
    scan(QStringLiteral("SMS1"));
    QVERIFY(!m_window->session()->channel()->portOpen());
    QVERIFY(buttonsEnabled());
    QVERIFY(readyForScan(QStringLiteral("SMS1")));
    holder.close();
    QVERIFY(m_sim->commands().isEmpty());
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

// Two speakers attached: the number would go to whichever port the scan
// found. Nothing is written to either, a red line names both ports, and the
// next scan goes through once one is left.
void TestBurner::dunmereTwoSpeakersRefused()
{
    QVERIFY2(m_sim->plugIn(QStringLiteral("lte-19d1")), qPrintable(m_sim->errorString()));
    SpeakerSim second;
    QVERIFY2(second.plugIn(QStringLiteral("u1")), qPrintable(second.errorString()));
    makeWindow(BurnerVariant::dunmere());
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);

    scan(QStringLiteral("SMS0001"));
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QVERIFY2(log().contains(QString::fromUtf8("接了不止一个音箱")), qPrintable(log()));
    QVERIFY2(log().contains(m_sim->portName()) && log().contains(second.portName()),
             qPrintable(log()));
    QVERIFY(m_sim->commands().isEmpty());
    QVERIFY(second.commands().isEmpty());
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 0);
    QVERIFY(!QFile::exists(QString::fromUtf8("生产记录.csv")));

    // The unplug reaches the window as a device change (which closes any
    // open port): the next scan comes after it.
    QSignalSpy presence(m_window->session()->discovery(), &PortDiscovery::presenceChecked);
    second.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!presence.isEmpty(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    scan(QStringLiteral("SMS0001"));
    QTRY_COMPARE_WITH_TIMEOUT(child<QLCDNumber>("lcdNumber")->intValue(), 1, WaitMs);
    QCOMPARE(m_sim->deviceNumber(), QStringLiteral("SMS0001"));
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
    const QStringList lines =
        QString::fromUtf8(readFile(QString::fromUtf8("生产记录.csv"))).split(QLatin1Char('\n'));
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
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QStringLiteral("WIFI0001")), WaitMs);
}

void TestBurner::pelloryPortChoiceReturnsFocus_data()
{
    QTest::addColumn<int>("key"); // pressed in the open list
    QTest::newRow("port chosen") << int(Qt::Key_Return);
    QTest::newRow("list closed unchosen") << int(Qt::Key_Escape);
}

// The operator opens the port list, as after a change of socket, and picks
// a port or closes the list: the next scan goes to the number, not into the
// list, and replaces it.
void TestBurner::pelloryPortChoiceReturnsFocus()
{
    QFETCH(int, key);
    startBurner(false, QStringLiteral("u1"));
    scan(QStringLiteral("WIFI0001"));
    QTRY_COMPARE_WITH_TIMEOUT(child<QLCDNumber>("lcdNumber")->intValue(), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);

    auto *ports = child<QComboBox>("cboxPortName");
    QTest::mouseClick(ports, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(ports->view()->isVisible(), WaitMs);
    QTest::keyClick(ports->view(), Qt::Key(key));
    QTRY_VERIFY_WITH_TIMEOUT(!ports->view()->isVisible(), WaitMs);
    QCOMPARE(ports->currentText(), m_sim->portName());
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QStringLiteral("WIFI0001")), WaitMs);

    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("WIFI0002"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(child<QLCDNumber>("lcdNumber")->intValue(), 2, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver(), WaitMs);
    QCOMPARE(m_sim->commands(),
             (QList<QByteArray>{"AT+DEVSN=WIFI0001\r\n", "AT+DEVSN=WIFI0002\r\n"}));
    QCOMPARE(m_sim->deviceNumber(), QStringLiteral("WIFI0002"));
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
    QVERIFY(child<QTextEdit>("txtDataHex")
                ->toHtml()
                .contains(QLatin1String("#ff0000"), Qt::CaseInsensitive));
    QVERIFY(buttonsEnabled());
    QVERIFY(readyForScan(QStringLiteral("WIFI0001")));
}

// Pellory lists every port; the one it chooses at start is the speaker's,
// not the first of the list. A port that answers nothing says so in red.
void TestBurner::pelloryChoosesTheSpeakerAndReportsSilence()
{
    SpeakerSim other;
    QVERIFY(m_sim->plugIn(QStringLiteral("u1")));
    QVERIFY(other.plugIn(QStringLiteral("u1")));
    // Whichever of the two the list shows first becomes a device that is
    // no speaker (a modem of another maker), so the choice is not just the
    // first port.
    const QList<VirtualPortEntry> entries = VirtualPorts::entries();
    QCOMPARE(entries.size(), 2);
    SpeakerSim *speaker = m_sim;
    SpeakerSim *modem = &other;
    if (entries.first().portName == m_sim->portName())
        std::swap(speaker, modem);
    VirtualPortEntry foreign = entries.first();
    QCOMPARE(foreign.portName, modem->portName());
    foreign.vendorId = 0x1234;
    foreign.productId = 0x5678;
    QVERIFY(VirtualPorts::registerPort(foreign));

    makeWindow(BurnerVariant::pellory());
    auto *ports = child<QComboBox>("cboxPortName");
    QVERIFY(ports->findText(modem->portName()) >= 0);
    QVERIFY(ports->findText(modem->portName()) < ports->findText(speaker->portName()));
    QCOMPARE(ports->currentText(), speaker->portName());

    // The operator picks the other port: the set is sent, nothing answers.
    modem->setFault(SpeakerSim::Fault::Silent);
    ports->setCurrentText(modem->portName());
    scan(QStringLiteral("WIFI0001"));
    QTRY_VERIFY_WITH_TIMEOUT(
        log().contains(QString::fromUtf8("设备无应答！请检查串口和设备连接。")), WaitMs);
    QVERIFY(child<QTextEdit>("txtDataHex")
                ->toHtml()
                .contains(QLatin1String("#ff0000"), Qt::CaseInsensitive));
    QTRY_VERIFY_WITH_TIMEOUT(buttonsEnabled(), WaitMs);
    QCOMPARE(modem->commands(), QList<QByteArray>{"AT+DEVSN=WIFI0001\r\n"});
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 0);
    QVERIFY(speaker->commands().isEmpty());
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
