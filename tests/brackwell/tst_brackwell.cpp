// The configurator's window end to end: a real window offscreen, driven by
// key and mouse events, against the simulated speaker plugged in through the
// port registry, with credential files on disk imported into the real SQLite
// database of the working directory.
#include "../common/shortdevicechanges.h"
#include "../common/testfiles.h"
#include "atchannel.h"
#include "batchmode.h"
#include "brackwellsession.h"
#include "brackwellwindow.h"
#include "cloudprofile.h"
#include "credentialstore.h"
#include "loglines.h"
#include "portdiscovery.h"
#include "speakersim.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

using TestFiles::writeFile;

namespace {

constexpr int WaitMs = 5000;

// Converts a UTF-8 literal to QString, so the Chinese labels, tab titles and log texts written in
// this source compare exactly against widget texts and composed log lines.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// The fields of each tab in the order of the form, top to bottom.
const QStringList TabFields[] = {
    {"aliyundevicename", "aliyunproductkey", "aliyundevicesecret", "aliyundomainname"},
    {"txdevicename", "txproductkey", "txdevicesecret"},
    {"mqttserver", "mqttkeealive", "mqttdevicename", "mqttusername", "mqttpassword"},
    {"microserver", "microclientid", "microakid", "microaksecret", "microtopic"},
    {"tcpdevicename", "tcpserver", "tcpkeepalive"},
    {"__mqttserver", "__mqttusername", "__mqttpassword", "__mqttclientid", "__mqttsubtopic",
     "__mqttpubtopic", "__mqttkeealive", "__mqttcleansession"},
};

// The key field of each of the first five tabs, the one tabChange_data expects to get focus when
// that tab is chosen. hotPlugClearsKeyFieldsOnly expects plug-in to empty these five in single
// mode, and the custom tab's client id as well once that tab is locked.
const QStringList FiveKeyFields = {"aliyundevicename", "txdevicename", "mqttdevicename",
                                   "microclientid", "tcpdevicename"};

// Credential files as the providers hand them out.
const QByteArray AliyunCsv = "QRCode,DeviceName,DeviceSecret,ProductKey\n"
                             "QR0001,dev1,sec1,pk1\n"
                             "QR0002,dev2,sec2,pk2\n";
// The Tencent file's columns differ from the wire order: DevicePSK comes before ProductID, but
// batchCycle expects "txname1,pid1,psk1" to be sent, so the import maps columns by header name
// rather than by position.
const QByteArray TencentCsv = "DeviceName,DevicePSK,ProductID,QRCode\n"
                              "txname1,psk1,pid1,TX0001\n";
// The two rows serve two tabs: MQ0001 is scanned on the self-hosted MQTT tab and CU0001 on the
// custom tab. Port and server are separate cells here but reach the fields joined as "port,host",
// e.g. "1883,mqtt.example.com".
const QByteArray MqttCsv = "QRCode,server,port,username,password,topic\n"
                           "MQ0001,mqtt.example.com,1883,user1,pass1,topic/1\n"
                           "CU0001,h.example.com,1884,cuser,cpass,sub/1\n";
// The row after the header holds values shared by every device (instance id, topic, group id,
// access key id and secret). Each row after it maps an ID cell to a scanned Topic cell. Scanning
// QRM001 therefore yields client id "GID_A@@@SN000001" in batchCycle.
const QByteArray MqCsv = "ID,Topic,GroudId,AccessKey ID,AccessKey Secret\n"
                         "post-cn-1,topic/a,GID_A,AKID,AKSEC\n"
                         "SN000001,QRM001,x,y,z\n";
// A single line of three cells: keep-alive 90, port 2000, host. batchCycle expects the server
// field to read "2000,tcp.example.com" and the keep-alive field to read "90".
const QByteArray TcpFile = "90,2000,tcp.example.com\n";

// Key clicks for each character, as a keyboard or scanner sends them; a
// character without a key of its own comes as text.
void typeKeys(QWidget *widget, const QString &text)
{
    // Each character is sent separately, so the field's validator and maxLength judge it as it
    // arrives, the way a scanner's stream is judged.
    for (const QChar c : text) {
        // ASCII has a key code for keyClick, so shortcuts and validators see a real key press.
        // Anything from 0x80 up is sent as text with Key_unknown, which QLineEdit inserts as typed
        // text.
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// The red line a batch scan produces when its number has no row in the imported table. The time is
// pinned to 12:34:56, the same time makeWindow composes every captured line with, so lines compare
// as whole strings.
QString notFoundLine(const QString &number)
{
    return QString::fromUtf8("<font color=\"#FF0000\">[12:34:56]:未找到设备编号:%1!</font>")
        .arg(number);
}

} // namespace

// Lets SpeakerSim::Fault be a QTest data column in failedReplies_data and a QFETCH target in
// failedReplies.
Q_DECLARE_METATYPE(SpeakerSim::Fault)

class TestBrackwell : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test function. init and cleanup run around every test function
    // and every row of a data-driven test, so each row gets a fresh directory, simulator and
    // window.
    void initTestCase();
    void init();
    void cleanup();

    // Each test below with a matching _data slot runs once per row that the _data slot adds, with
    // the row's columns read by QFETCH.
    void startUp();
    void fieldRules_data();
    void fieldRules();
    void inputRules_data();
    void inputRules();
    void tabOrder_data();
    void tabOrder();
    void tabChange_data();
    void tabChange();
    void singleSetAndRead_data();
    void singleSetAndRead();
    void failedReplies_data();
    void failedReplies();
    void countAcrossTabs();
    void resetAndPlayAll();
    void keysByMode_data();
    void keysByMode();
    void escapeNeverCloses_data();
    void escapeNeverCloses();
    void lockAfterLoad_data();
    void lockAfterLoad();
    void cancelledLoadChangesNothing_data();
    void cancelledLoadChangesNothing();
    void importLines_data();
    void importLines();
    void scanWithoutSpeaker_data();
    void scanWithoutSpeaker();
    void batchCycle_data();
    void batchCycle();
    void batchNotFound_data();
    void batchNotFound();
    void batchRefused_data();
    void batchRefused();
    void importRefusesNotUtf8Lines();
    void typedValueNotCarried();
    void tcpBatchFile_data();
    void tcpBatchFile();
    void hotPlugClearsKeyFieldsOnly_data();
    void hotPlugClearsKeyFieldsOnly();
    void twoSpeakersRefused();
    void twentySpeakers_data();
    void twentySpeakers();
    void verifyBoxRemembered();
    void batchVerify_data();
    void batchVerify();

private:
    // Builds and shows the window without plugging a speaker in. fieldRules, inputRules, tabOrder,
    // tabChange and verifyBoxRemembered call it alone, so their windows start with no speaker
    // attached. twentySpeakers calls it alone and plugs each speaker in afterwards.
    void makeWindow();
    // Plugs in a speaker, opens the window and waits for the buttons.
    void start();
    // Looks the widget up by object name anywhere under the window. A missing name calls qFatal,
    // which ends the whole run instead of failing one test, because every caller would otherwise
    // dereference a null pointer.
    template <class T> T *child(const QString &name)
    {
        T *w = m_window->findChild<T *>(name);
        if (!w)
            qFatal("no widget %s", qPrintable(name));
        return w;
    }
    QLineEdit *edit(const QString &name) { return child<QLineEdit>(name); }
    // Widens a char literal to QString through u() so call sites can write plain names such as
    // "setinfo".
    QPushButton *button(const char *name) { return child<QPushButton>(u(name)); }
    QTabWidget *tabs() { return child<QTabWidget>(QStringLiteral("selectTab")); }
    // Reads the success counter from the LCD. Tests expect it to rise by one per successful write
    // and never on a read, a failure or a refusal.
    int counter() { return child<QLCDNumber>(QStringLiteral("lcdNumber"))->intValue(); }
    // True once the session's channel has no command in flight. keysByMode reads it right after a
    // key press to see whether the key started a transaction at all.
    bool transactionOver() { return !m_window->session()->channel()->inTransaction(); }
    // Set and Read are the two buttons that stay on in batch mode, so tests use them as the sign
    // that a command finished or that a plug-in has been seen.
    bool setAndReadEnabled()
    {
        return button("setinfo")->isEnabled() && button("getinfo")->isEnabled();
    }
    // True only when Set, Read, Reset and Play-all are all off. Tests use it as the sign that an
    // unplug has reached the window.
    bool allDisabled();
    void chooseTab(int tab);
    // Types the text into the focused field as a scanner does, then Return.
    void scan(const QString &field, const QString &text);
    // Fills a field by keys, as the operator types.
    void type(const QString &field, const QString &text);
    // Clicks the load button and answers its file dialog with path (typed
    // into the dialog's file name field) or, for an empty path, Escape.
    void loadFile(const QString &path);
    // The key field holds the focus with its whole text selected.
    bool readyForScan(const QString &field);
    // The log pane's lines as the tables write them: the time fixed, a red or
    // green line in its font tag.
    QStringList paneLines();

    // A new temporary directory per test becomes the working directory, so the SQLite database and
    // brackwell.ini the window keeps there start empty each time. m_previousDir holds the
    // directory to return to in cleanup.
    QTemporaryDir *m_workDir = nullptr;
    QString m_previousDir;
    // A fresh simulated speaker per test, created unplugged. Tests plug it in with plugIn, break
    // it with setFault, and read back what it received through commands() and profile().
    SpeakerSim *m_sim = nullptr;
    // Owned by the test. cleanup deletes it, and verifyBoxRemembered deletes and rebuilds it to
    // start the tool again.
    Brackwell *m_window = nullptr;
    // Every line of the session and of the credential store, in order, its
    // time fixed; and when each came.
    QStringList m_lines;
    // Parallel to m_lines: entry i is the m_clock reading when line i arrived. batchNotFound uses
    // it to check the gap between two lines. Any code that clears one list also clears the other.
    QList<qint64> m_lineMs;
    // Restarted in init, so the times in m_lineMs count from the start of the current test row.
    QElapsedTimer m_clock;
};

void TestBrackwell::initTestCase()
{
    // Applied once, before any window exists, so every window built in this run starts with its
    // effect already in place.
    ShortDeviceChanges::apply();
}

void TestBrackwell::init()
{
    // The temporary directory is created before the working directory changes, and the old
    // directory is saved first so cleanup can go back to it.
    m_workDir = new QTemporaryDir;
    m_previousDir = QDir::currentPath();
    // If the switch fails, the row fails at once instead of letting a window write its files into
    // the previous directory.
    QVERIFY(QDir::setCurrent(m_workDir->path()));
    m_sim = new SpeakerSim;
    m_lines.clear();
    m_lineMs.clear();
    // The times of the captured lines count from here.
    m_clock.start();
}

void TestBrackwell::cleanup()
{
    // The window goes first, then the simulator it talks to, then the working directory is
    // switched back. Only after that is the temporary directory removed, so nothing still uses it
    // or stands in it when it goes.
    delete m_window;
    m_window = nullptr;
    delete m_sim;
    QDir::setCurrent(m_previousDir);
    delete m_workDir;
}

void TestBrackwell::makeWindow()
{
    // Every log line of the session is captured with its time pinned to 12:34:56. Expected lines
    // can then carry the fixed stamp "[12:34:56]" instead of the clock time.
    m_window = new Brackwell;
    connect(m_window->session(), &BrackwellSession::logLine, this,
            [this](OperatorLog::Colour colour, const QString &format, const QStringList &values) {
                m_lines << OperatorLog::compose(colour, format, values, QTime(12, 34, 56));
                m_lineMs << m_clock.elapsed();
            });
    // The credential store is found as a child of the window. Its import lines reach the pane
    // through the store's own signal, so that signal is captured separately.
    auto *store = m_window->findChild<CredentialStore *>();
    QVERIFY(store);
    connect(store, &CredentialStore::logLine, this,
            [this](CredentialStore::LineColour colour, const QString &format,
                   const QStringList &values) {
                // The store uses its own colour type. BatchMode::logColour maps it to the
                // session's colours, so both sources compose into the same "<font color=…>" form
                // and share one list.
                m_lines << OperatorLog::compose(BatchMode::logColour(colour), format, values,
                                                QTime(12, 34, 56));
                m_lineMs << m_clock.elapsed();
            });
    // The window must be exposed and active on the offscreen platform before key clicks and focus
    // changes reach its fields.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->activateWindow();
}

void TestBrackwell::start()
{
    // The speaker is plugged in before the window exists, so the window finds it at startup. On
    // failure the simulator's own error text is shown.
    QVERIFY2(m_sim->plugIn(QStringLiteral("u1")), qPrintable(m_sim->errorString()));
    makeWindow();
    // Set and Read turning on is the sign that the window has found the speaker. Until then, F1 or
    // F2 would do nothing.
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
}

bool TestBrackwell::allDisabled()
{
    // Each of the four command buttons is checked in turn; the first one still enabled gives
    // false.
    for (const char *name : {"setinfo", "getinfo", "resetallconfig", "playallsoundkey"}) {
        if (button(name)->isEnabled())
            return false;
    }
    return true;
}

void TestBrackwell::chooseTab(int tab)
{
    // The tab is clicked in the middle of its rect, as the operator does. A locked window can then
    // refuse the click, which calling setCurrentIndex would not test.
    QTabBar *bar = tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
}

void TestBrackwell::type(const QString &field, const QString &text)
{
    QLineEdit *e = edit(field);
    // Focus and a full selection make the first typed key replace the field's whole text, e.g. a
    // default "60" is gone as soon as "9" is typed.
    e->setFocus();
    e->selectAll();
    // An empty text clears the selection with Delete. singleSetAndRead's all-empty custom row uses
    // this to empty the keep-alive field's default "60".
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Delete);
    else
        typeKeys(e, text);
}

void TestBrackwell::scan(const QString &field, const QString &text)
{
    QLineEdit *e = edit(field);
    // Waits for the window itself to give the key field focus, as it does after a load and after
    // each batch cycle. A scan that starts before that would type into another field.
    QTRY_VERIFY_WITH_TIMEOUT(e->hasFocus(), WaitMs);
    // Keys go to whatever widget holds focus, not straight to the field, so a focus the window
    // moved elsewhere shows up as a failed comparison later.
    typeKeys(QApplication::focusWidget(), text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

void TestBrackwell::loadFile(const QString &path)
{
    // The file dialog is modal, so the click below waits inside the dialog's own event loop. The
    // answer must come from this timer, which keeps running in that loop.
    bool answered = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // The timer polls every 20 ms until a file dialog is the active modal widget. The flag
        // makes sure it is answered once even if the dialog is still up at the next tick.
        if (!dialog || answered)
            return;
        answered = true;
        // An empty path stands for the operator cancelling, which cancelledLoadChangesNothing
        // relies on.
        if (path.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        // The path is typed into the dialog's file name field, found by its object name, and
        // confirmed with Return, as in a real dialog.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
    poll.start(20);
    // By the time the click returns, the dialog is expected to have opened, been answered and
    // closed.
    QTest::mouseClick(button("loadcsv"), Qt::LeftButton);
    // False means no file dialog appeared while the click was being handled.
    QVERIFY(answered);
    QVERIFY(!QApplication::activeModalWidget());
    // The keys go to the window again once the file dialog has gone (a
    // window manager activates it; the offscreen platform has none).
    m_window->activateWindow();
    // Key clicks would go nowhere until the window is active again.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget *>(m_window),
                              WaitMs);
}

bool TestBrackwell::readyForScan(const QString &field)
{
    // For an empty field both texts are empty, so focus alone is enough. After a batch cycle the
    // scanned number must be fully selected, so the next scan replaces it.
    QLineEdit *e = edit(field);
    return e->hasFocus() && e->selectedText() == e->text();
}

QStringList TestBrackwell::paneLines()
{
    // Matches only a stamp at the very start of a block, so a time-like string inside the text is
    // left alone.
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\]"));
    QStringList lines;
    const QTextDocument *document = child<QTextEdit>(QStringLiteral("txtDataHex"))->document();
    // Each block is one pane line. Empty blocks are skipped, so blank separator lines do not
    // count.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty())
            continue;
        QString text = block.text();
        text.replace(stamp, QStringLiteral("[12:34:56]"));
        // The colour of the line's first character.
        QTextCursor cursor(block);
        // A cursor's char format is that of the character just before it. Stepping past the first
        // character reads that character's colour rather than the format at the block's edge.
        cursor.movePosition(QTextCursor::NextCharacter);
        const QTextCharFormat format = cursor.charFormat();
        // A line with no explicit colour is kept bare. The import success lines expected through
        // plain() are of this kind.
        if (!format.hasProperty(QTextFormat::ForegroundBrush)) {
            lines << text;
            continue;
        }
        // The colour is written in uppercase hex, e.g. pure red as "#FF0000", the same form
        // notFoundLine and the captured lines use.
        const QString colour = format.foreground().color().name().toUpper();
        lines << QStringLiteral("<font color=\"%1\">%2</font>").arg(colour, text);
    }
    return lines;
}

void TestBrackwell::startUp()
{
    // The checks below are of the state right after startup with a speaker attached.
    start();
    const QRegularExpression title(
        QStringLiteral("^Brackwell V1\\.12 [A-Z][a-z]{2} [ 0-9]\\d \\d{4}$"));
    QVERIFY2(title.match(m_window->windowTitle()).hasMatch(), qPrintable(m_window->windowTitle()));
    QCOMPARE(m_window->size(), QSize(1322, 1052));
    // Startup shows the first tab, whose key field is expected to hold the focus.
    QCOMPARE(tabs()->currentIndex(), 0);
    QCOMPARE(tabs()->count(), 6);
    const QStringList titles = {u("阿里云物联网套件"), u("腾讯云物联网套件"), u("自建MQTT服务器"),
                                u("阿里云微消息队例"), u("自建TCP服务器"),    u("自定义MQTT")};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(tabs()->tabText(i), titles.at(i));
    QCOMPARE(tabs()->font().family(), u("黑体"));
    QCOMPARE(tabs()->font().pointSize(), 16);
    QCOMPARE(button("setinfo")->text(), u("设置(F1)"));
    QCOMPARE(button("loadcsv")->text(), u("加载CSV"));
    QVERIFY(button("resetallconfig")->isEnabled());
    QVERIFY(button("playallsoundkey")->isEnabled());
    QCOMPARE(counter(), 0);
    QVERIFY(edit(QStringLiteral("aliyundevicename"))->hasFocus());
    // A focus policy of zero is Qt::NoFocus: the log pane can never take focus away from the field
    // a scanner types into.
    QVERIFY(!child<QTextEdit>(QStringLiteral("txtDataHex"))->focusPolicy());
}

void TestBrackwell::fieldRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("placeholder");

    // QLineEdit's default maxLength. Rows carrying it check that the custom tab's fields were
    // given no length limit.
    const int none = 32767;
    // Most fields start empty and show no hint, so those columns default to an empty text and
    // false.
    const auto row = [](const char *name, const char *label, int max, const char *text = "",
                        bool placeholder = false) {
        QTest::newRow(name) << u(name) << u(label) << max << u(text) << placeholder;
    };
    row("aliyundevicename", "DeviceName：", 64);
    row("aliyunproductkey", "ProductKey：", 64);
    row("aliyundevicesecret", "DeviceSecret：", 64);
    row("aliyundomainname", "DomainName：", 64, "", true);
    row("txdevicename", "设备名称：", 128);
    row("txproductkey", "产品ID：", 64);
    row("txdevicesecret", "设备密钥：", 64);
    row("mqttserver", "Server：", 80, "", true);
    // Both keep-alive fields start at "60". singleSetAndRead expects that 60 to go out when the
    // operator leaves the field alone.
    row("mqttkeealive", "Keepalive：", 64, "60");
    row("mqttdevicename", "Topic：", 64);
    row("mqttusername", "UserName：", 64);
    row("mqttpassword", "Password：", 64);
    row("microserver", "实例ID：", 80);
    row("microclientid", "CLIENT ID：", 128);
    row("microakid", "AccessKey ID：", 64);
    row("microaksecret", "AccessKey Secret：", 64);
    row("microtopic", "Topic：", 64);
    row("tcpdevicename", "设备编号：", 64);
    row("tcpserver", "服务器地址：", 64, "", true);
    row("tcpkeepalive", "心跳包上传间隔（秒）：", 64, "60");
    row("__mqttserver", "Server：", none);
    row("__mqttusername", "UserName：", none);
    row("__mqttpassword", "Password：", none);
    row("__mqttclientid", "  ClientID：", none);
    row("__mqttsubtopic", "SubTopic：", none);
    row("__mqttpubtopic", "PubTopic：", none);
    row("__mqttkeealive", "Keepalive：", none, "60");
    // A one-character limit: the clean-session field takes one digit, as inputRules' "10" row
    // shows.
    row("__mqttcleansession", "Cleansession：", 1, "", true);
}

// Labels, lengths, default texts and hints of the form, field by field.
void TestBrackwell::fieldRules()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(int, maxLength);
    QFETCH(QString, text);
    QFETCH(bool, placeholder);
    makeWindow();
    QLineEdit *e = edit(name);
    // The label is found through its buddy, not by layout position. If several labels point at the
    // field, the last one found is compared.
    QLabel *buddyOf = nullptr;
    for (QLabel *l : m_window->findChildren<QLabel *>()) {
        if (l->buddy() == e)
            buddyOf = l;
    }
    QVERIFY(buddyOf);
    QCOMPARE(buddyOf->text(), label);
    QCOMPARE(e->maxLength(), maxLength);
    QCOMPARE(e->text(), text);
    // Only whether a hint exists is checked; its wording is not.
    QCOMPARE(!e->placeholderText().isEmpty(), placeholder);
}

void TestBrackwell::inputRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");

    // V1: the device-number characters, "+" to "_" included; no blank, no
    // Chinese, no quote.
    QTest::newRow("V1 punctuation") << u("aliyunproductkey") << u("a1;?[_+,") << u("a1;?[_+,");
    // Each refused character is dropped as it is typed, not the whole input: "a b'c\"d中" loses the
    // blank, both quotes and the Chinese character and keeps "abcd".
    QTest::newRow("V1 blank, quote, Chinese") << u("microakid") << u("a b'c\"d中") << u("abcd");
    QTest::newRow("V1 on tcp device number") << u("tcpdevicename") << u("SN 01") << u("SN01");
    // V2: positive whole numbers only.
    QTest::newRow("V2 letters") << u("tcpkeepalive") << u("6a0") << u("60");
    QTest::newRow("V2 on custom keep-alive") << u("__mqttkeealive") << u("1x2") << u("12");
    // V3: zeros and ones, one character.
    QTest::newRow("V3 two") << u("__mqttcleansession") << u("2") << QString();
    // "10" keeps "1": the "0" is a valid digit but finds the one-character limit already reached.
    QTest::newRow("V3 one character") << u("__mqttcleansession") << u("10") << u("1");
    // The custom tab's other fields take anything.
    QTest::newRow("custom user name") << u("__mqttusername") << u("a b'中") << u("a b'中");
}

void TestBrackwell::inputRules()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    makeWindow();
    // Picks the tab whose field list holds the field, so its form is on screen before typing. Tab
    // 0 is a fallback that the listed names never need.
    chooseTab([&] {
        for (int t = 0; t < 6; ++t) {
            if (TabFields[t].contains(name))
                return t;
        }
        return 0;
    }());
    // Clears the field first, so any default (such as "60") does not sit in front of the typed
    // text.
    type(name, QString());
    // Typed straight into the field, which type() has just focused.
    typeKeys(edit(name), typed);
    QCOMPARE(edit(name)->text(), kept);
}

void TestBrackwell::tabOrder_data()
{
    QTest::addColumn<int>("tab");
    for (int t = 0; t < 6; ++t)
        QTest::addRow("tab %d", t) << t;
}

// Tab walks the shown tab's fields top to bottom and wraps to its first.
void TestBrackwell::tabOrder()
{
    QFETCH(int, tab);
    makeWindow();
    chooseTab(tab);
    // The walk starts from the first field and presses Tab once per field. The last press must
    // land on the first field again, e.g. on the TCP tab: tcpserver, tcpkeepalive, then
    // tcpdevicename.
    const QStringList &fields = TabFields[tab];
    edit(fields.first())->setFocus();
    for (int i = 1; i <= fields.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // i % size turns the final index back into 0, which is the wrap.
        QCOMPARE(QApplication::focusWidget()->objectName(), fields.at(i % fields.size()));
    }
}

void TestBrackwell::tabChange_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("loadText");
    // The enum values used as tab indices come from the headers included above. Their order
    // matches TabFields and the titles checked in startUp.
    QTest::newRow("aliyun") << int(Aliyun) << u("aliyundevicename") << u("加载CSV");
    QTest::newRow("tencent") << int(Tencent) << u("txdevicename") << u("加载CSV");
    QTest::newRow("self mqtt: its topic") << int(SelfMqtt) << u("mqttdevicename") << u("加载CSV");
    QTest::newRow("mq: its client id") << int(AliyunMq) << u("microclientid") << u("加载CSV");
    QTest::newRow("tcp: batch mode") << int(SelfTcp) << u("tcpdevicename") << u("批量模式");
    QTest::newRow("custom: first field") << int(CustomMqtt) << u("__mqttserver") << u("加载CSV");
}

// A new tab shows its key field focused and, for the TCP tab only, the
// load button as "批量模式".
void TestBrackwell::tabChange()
{
    QFETCH(int, tab);
    QFETCH(QString, focused);
    QFETCH(QString, loadText);
    makeWindow();
    // Starting from the TCP tab makes every row a change away from it, so the load button's "批量模式"
    // text must switch back to "加载CSV". For the TCP row the second click stays on the TCP tab.
    chooseTab(SelfTcp);
    chooseTab(tab);
    QCOMPARE(tabs()->currentIndex(), tab);
    QCOMPARE(button("loadcsv")->text(), loadText);
    QTRY_VERIFY_WITH_TIMEOUT(edit(focused)->hasFocus(), WaitMs);
}

void TestBrackwell::singleSetAndRead_data()
{
    QTest::addColumn<int>("tab");
    // Pairs of field name and text, typed in order. Fields not named keep their startup text, e.g.
    // a keep-alive of "60".
    QTest::addColumn<QStringList>("typed"); // field, text, field, text, ...
    QTest::addColumn<QByteArrayList>("wire");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("readLines");

    // Without a domain the command carries three values and no trailing comma. With one, it
    // carries four.
    QTest::newRow("aliyun without domain")
        << int(Aliyun) << QStringList{"aliyundevicename",   "SN0001", "aliyunproductkey", "a1PK",
                                      "aliyundevicesecret", "sec1"}
        << QByteArrayList{"AT+ALISOCK=SN0001,a1PK,sec1\n"} << QByteArray("ALISOCK")
        << QByteArray("SN0001,a1PK,sec1")
        << QStringList{green("[12:34:56]读取阿里云三元素为:"), plain("DeviceName：SN0001"),
                       plain("ProductKey：a1PK"), plain("DeviceSecret：sec1\r\n\r\n")};
    QTest::newRow("aliyun with domain")
        << int(Aliyun)
        << QStringList{"aliyundevicename",   "SN0001", "aliyunproductkey", "a1PK",
                       "aliyundevicesecret", "sec1",   "aliyundomainname", "iot.example.com"}
        << QByteArrayList{"AT+ALISOCK=SN0001,a1PK,sec1,iot.example.com\n"} << QByteArray("ALISOCK")
        << QByteArray("SN0001,a1PK,sec1,iot.example.com")
        << QStringList{green("[12:34:56]读取阿里云三元素为:"), plain("DeviceName：SN0001"),
                       plain("ProductKey：a1PK"), plain("DeviceSecret：sec1"),
                       plain("DomainName：iot.example.com\r\n\r\n")};
    QTest::newRow("tencent") << int(Tencent)
                             << QStringList{"txdevicename", "SN0002",         "txproductkey",
                                            "PID9",         "txdevicesecret", "psk2"}
                             << QByteArrayList{"AT+TXSOCK=SN0002,PID9,psk2\n"}
                             << QByteArray("TXSOCK") << QByteArray("SN0002,PID9,psk2")
                             << QStringList{green("[12:34:56]读取腾讯云参数为:"),
                                            plain("设备名称：SN0002"), plain("产品ID：PID9"),
                                            plain("设备密钥：psk2\r\n\r\n")};
    // The keep-alive field is not typed here. Its startup "60" is sent as the third value, after
    // the "port,host" server text.
    QTest::newRow("self-hosted mqtt, keep-alive as shown")
        << int(SelfMqtt) << QStringList{"mqttserver",     "1883,mqtt.example.com",
                                        "mqttdevicename", "SN0003",
                                        "mqttusername",   "user",
                                        "mqttpassword",   "pass"}
        << QByteArrayList{"AT+USERMQTT=1883,mqtt.example.com,60,SN0003,user,pass\n"}
        << QByteArray("USERMQTT") << QByteArray("1883,mqtt.example.com,60,SN0003,user,pass")
        << selfMqttReadLines("1883,mqtt.example.com", "60", "SN0003", "user", "pass\r\n\r\n");
    QTest::newRow("aliyun mq")
        << int(AliyunMq)
        << QStringList{"microserver", "post-cn-1", "microclientid", "GID_A@@@SN0004",
                       "microakid",   "AK",        "microaksecret", "AKS",
                       "microtopic",  "topic/a"}
        << QByteArrayList{"AT+MICROMQTT=post-cn-1,GID_A@@@SN0004,AK,AKS,topic/a\n"}
        << QByteArray("MICROMQTT") << QByteArray("post-cn-1,GID_A@@@SN0004,AK,AKS,topic/a")
        << QStringList{green("[12:34:56]读取阿里云微消息队列参数为:"),
                       plain("实例ID:post-cn-1"),
                       plain("CLIENT ID:GID_A@@@SN0004"),
                       plain("AccessKey ID:AK"),
                       plain("AccessKey Secret:AKS"),
                       plain("Topic:topic/a\r\n\r\n")};
    // The TCP command ends in "\r\n" where the others end in "\n", and a single F1 puts it on the
    // wire twice.
    QTest::newRow("tcp: the command twice")
        << int(SelfTcp) << QStringList{"tcpdevicename", "SN0005", "tcpserver", "2000,10.0.0.1"}
        << QByteArrayList{"AT+TCPCFG=2000,10.0.0.1,SN0005,60\r\n",
                          "AT+TCPCFG=2000,10.0.0.1,SN0005,60\r\n"}
        << QByteArray("TCPCFG") << QByteArray("2000,10.0.0.1,SN0005,60")
        << QStringList{green("[12:34:56]读自建TCP服务器参数为:"), plain("设备编号：SN0005"),
                       plain("服务器地址：2000,10.0.0.1"),
                       plain("心跳包上传间隔（秒）：60\r\n\r\n")};
    // Clearing the keep-alive's "60" leaves every field empty. The command then carries eight
    // empty values, seven commas.
    QTest::newRow("custom mqtt, every field empty")
        << int(CustomMqtt) << QStringList{"__mqttkeealive", ""}
        << QByteArrayList{"AT+DEFMQTT=,,,,,,,\n"} << QByteArray("DEFMQTT") << QByteArray(",,,,,,,")
        << customMqttReadLines(",", "", "", "", "", "", "\r\n\r\n", "");
    // In the custom command the keep-alive default "60" comes second to last, before the
    // clean-session digit, although the typed list never names it.
    QTest::newRow("custom mqtt")
        << int(CustomMqtt) << QStringList{"__mqttserver",       "1883,10.0.0.2",
                                          "__mqttusername",     "u",
                                          "__mqttpassword",     "p",
                                          "__mqttclientid",     "SN0006",
                                          "__mqttsubtopic",     "s/1",
                                          "__mqttpubtopic",     "p/1",
                                          "__mqttcleansession", "1"}
        << QByteArrayList{"AT+DEFMQTT=1883,10.0.0.2,u,p,SN0006,s/1,p/1,60,1\n"}
        << QByteArray("DEFMQTT") << QByteArray("1883,10.0.0.2,u,p,SN0006,s/1,p/1,60,1")
        << customMqttReadLines("1883,10.0.0.2", "u", "p", "SN0006", "s/1", "p/1", "60",
                               "1\r\n\r\n");
}

// Typed values, F1 in a field, then F2: the bytes on the wire, what the
// speaker keeps, the counter and the read-back lines.
void TestBrackwell::singleSetAndRead()
{
    QFETCH(int, tab);
    QFETCH(QStringList, typed);
    QFETCH(QByteArrayList, wire);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, readLines);
    start();
    chooseTab(tab);
    // Steps through the pairs. The i + 1 bound skips a trailing name that has no text.
    for (int i = 0; i + 1 < typed.size(); i += 2)
        type(typed.at(i), typed.at(i + 1));

    // F1 goes to the field typed last, which still holds the focus. The window acts on it from any
    // field of the tab.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    // Checked right after the key with no wait: starting a command turns the buttons off before
    // control returns.
    QVERIFY(!setAndReadEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(counter(), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    QCOMPARE(m_sim->commands(), wire);
    QCOMPARE(m_sim->profile(name), stored);
    // The tab's success line is a format whose %1 takes the time. Filling it with the pinned time
    // gives the exact line the session must have written last.
    const QString written = CloudProfile::all().at(tab).writtenLine;
    QCOMPARE(m_lines.last(), green(written.arg(QStringLiteral("12:34:56")).toUtf8().constData()));

    // Cleared so the read's checks see only the read's own command and lines.
    m_sim->clearCommands();
    m_lines.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    // A read sends the tab's bare read command from the same profile table.
    QCOMPARE(m_sim->commands(), QByteArrayList{CloudProfile::all().at(tab).readCommand.toLatin1()});
    QCOMPARE(m_lines, readLines);
    // The pane holds this command's lines only.
    QCOMPARE(child<QTextEdit>(QStringLiteral("txtDataHex"))->document()->blockCount(),
             readLines.size());
    // A read leaves the counter at the one the write made.
    QCOMPARE(counter(), 1);
}

void TestBrackwell::failedReplies_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("key");
    QTest::addColumn<SpeakerSim::Fault>("fault");
    QTest::addColumn<QString>("line");

    using F = SpeakerSim::Fault;
    // Each row pairs a key with a speaker fault and the red line expected last. The custom tab's
    // read failure is checked against the same line as the self-hosted MQTT tab's.
    QTest::newRow("set, no +ok") << int(Aliyun) << int(Qt::Key_F1) << F::NoOk
                                 << red("[12:34:56]阿里云三元素写入失败！");
    QTest::newRow("set, +ERR") << int(SelfTcp) << int(Qt::Key_F1) << F::Error
                               << red("[12:34:56]自建TCP服务器参数失败！");
    QTest::newRow("set, silence") << int(AliyunMq) << int(Qt::Key_F1) << F::Silent
                                  << red("[12:34:56]阿里云微消息队列参数写入失败！");
    QTest::newRow("read, no +ok") << int(Tencent) << int(Qt::Key_F2) << F::NoOk
                                  << red("[12:34:56]读取腾讯云参数失败！");
    QTest::newRow("read, +ERR") << int(CustomMqtt) << int(Qt::Key_F2) << F::Error
                                << red("[12:34:56]自建MQTT服务器失败！");
    QTest::newRow("read, silence")
        << int(SelfMqtt) << int(Qt::Key_F2) << F::Silent << red("[12:34:56]自建MQTT服务器失败！");
}

void TestBrackwell::failedReplies()
{
    QFETCH(int, tab);
    QFETCH(int, key);
    QFETCH(SpeakerSim::Fault, fault);
    QFETCH(QString, line);
    start();
    chooseTab(tab);
    const CloudProfile &profile = CloudProfile::all().at(tab);
    // Every empty field of the tab gets a value, so the command is sent and the fault, not an
    // empty field, decides the outcome. Server fields get "1,h" in their "port,host" shape and the
    // rest get "v1"; fields with a default keep it.
    for (const QString &name : TabFields[tab]) {
        if (edit(name)->text().isEmpty())
            type(name, profile.field(name)->server ? u("1,h") : u("v1"));
    }
    // The fault is set after the typing, so it affects only the command the key sends.
    m_sim->setFault(fault);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // Waits for the expected text as the newest line, since earlier lines may come first.
    QTRY_VERIFY_WITH_TIMEOUT(!m_lines.isEmpty() && m_lines.last() == line, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    // The command did reach the speaker; the failure came from its reply.
    QVERIFY(!m_sim->commands().isEmpty());
    // No failed set or read adds to the counter.
    QCOMPARE(counter(), 0);
}

void TestBrackwell::countAcrossTabs()
{
    start();
    // Single mode: only the device name is typed. The product key and secret go out empty, and the
    // simulator still answers with success.
    type(u("aliyundevicename"), u("SN1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QTRY_COMPARE_WITH_TIMEOUT(counter(), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);

    chooseTab(Tencent);
    // The Tencent write is made to fail, so it must not be counted.
    m_sim->setFault(SpeakerSim::Fault::Error);
    type(u("txdevicename"), u("SN2"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_lines.isEmpty() && m_lines.last().contains(u("腾讯云参数写入失败")),
                             WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);

    m_sim->setFault(SpeakerSim::Fault::None);
    // The custom tab's fields start empty apart from the keep-alive's "60", and with no fault this
    // write succeeds, taking the counter to 2.
    chooseTab(CustomMqtt);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QTRY_COMPARE_WITH_TIMEOUT(counter(), 2, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    // The session's own count agrees with the LCD: two successes out of three attempts.
    QCOMPARE(m_window->session()->writeCount(), 2u);
}

void TestBrackwell::resetAndPlayAll()
{
    start();
    // A stored profile lets the test see that the reset empties it.
    m_sim->setProfile("ALISOCK", "SN0001,a1PK,sec1");
    QTest::mouseClick(button("playallsoundkey"), Qt::LeftButton);
    // Checked right after the click: play-all turns off all four command buttons, not just Set and
    // Read.
    QVERIFY(allDisabled());
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled() && button("resetallconfig")->isEnabled(), WaitMs);
    QTest::mouseClick(button("resetallconfig"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled() && button("playallsoundkey")->isEnabled(), WaitMs);
    // Reset and play-all send bare commands ending in "\r\n", in the order they were clicked.
    QCOMPARE(m_sim->commands(), (QByteArrayList{"AT+PLAYALL\r\n", "AT+RELD\r\n"}));
    QCOMPARE(m_lines, (QStringList{green("[12:34:56]开始播放全部声音！"),
                                   green("[12:34:56]设备重置成功！")}));
    // The reset emptied the stored ALISOCK profile.
    QCOMPARE(m_sim->profile("ALISOCK"), QByteArray());
    // Neither reset nor play-all adds to the counter.
    QCOMPARE(counter(), 0);
}

void TestBrackwell::keysByMode_data()
{
    QTest::addColumn<bool>("batch");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("sets");
    QTest::addColumn<bool>("reads");
    // In single mode F1 sets and Return or Enter do nothing. In batch mode Return or Enter sets
    // and F1 does nothing. F2 reads in both modes.
    QTest::newRow("single, F1 sets") << false << int(Qt::Key_F1) << true << false;
    QTest::newRow("single, F2 reads") << false << int(Qt::Key_F2) << false << true;
    QTest::newRow("single, Return nothing") << false << int(Qt::Key_Return) << false << false;
    QTest::newRow("single, Enter nothing") << false << int(Qt::Key_Enter) << false << false;
    QTest::newRow("batch, Return sets") << true << int(Qt::Key_Return) << true << false;
    QTest::newRow("batch, Enter sets") << true << int(Qt::Key_Enter) << true << false;
    QTest::newRow("batch, F2 reads") << true << int(Qt::Key_F2) << false << true;
    QTest::newRow("batch, F1 nothing") << true << int(Qt::Key_F1) << false << false;
}

// The keys of each mode, pressed in the key field; a second press while the
// command is in flight is swallowed.
void TestBrackwell::keysByMode()
{
    QFETCH(bool, batch);
    QFETCH(int, key);
    QFETCH(bool, sets);
    QFETCH(bool, reads);
    start();
    // Batch mode is entered by loading the Aliyun file on the startup tab.
    if (batch) {
        QVERIFY(writeFile(u("a.csv"), AliyunCsv));
        loadFile(m_workDir->filePath(QStringLiteral("a.csv")));
    }
    // In single mode the typed QR0001 is itself the device name. In batch mode it is the number
    // looked up in the file's first row.
    type(u("aliyundevicename"), u("QR0001"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // A key that acts starts a transaction at once and turns Set off. A key that does not act
    // leaves both as they were.
    QCOMPARE(!transactionOver(), sets || reads);
    QCOMPARE(!button("setinfo")->isEnabled(), sets || reads);
    // A key that does nothing sends nothing and leaves the window open, so Return is not taken as
    // a dialog's accept.
    if (!sets && !reads) {
        QVERIFY(m_sim->commands().isEmpty());
        QVERIFY(m_window->isVisible());
        return;
    }
    // The same key pressed again while the first command is in flight must be swallowed: exactly
    // one command is expected on the wire below.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    // A read sends the bare read command. A batch set sends the row's dev1, pk1 and sec1. A
    // single-mode set sends the typed name with the two other fields empty.
    const QByteArray expected = reads   ? QByteArray("AT+ALISOCK\r\n")
                                : batch ? QByteArray("AT+ALISOCK=dev1,pk1,sec1\n")
                                        : QByteArray("AT+ALISOCK=QR0001,,\n");
    QCOMPARE(m_sim->commands(), QByteArrayList{expected});
    // Only a set counts.
    QCOMPARE(counter(), sets ? 1 : 0);
}

void TestBrackwell::escapeNeverCloses_data()
{
    QTest::addColumn<bool>("batch");
    QTest::newRow("single mode") << false;
    QTest::newRow("batch mode") << true;
}

void TestBrackwell::escapeNeverCloses()
{
    QFETCH(bool, batch);
    start();
    if (batch) {
        QVERIFY(writeFile(u("a.csv"), AliyunCsv));
        loadFile(m_workDir->filePath(QStringLiteral("a.csv")));
    }
    type(u("aliyundevicename"), u("SN1"));
    // Escape goes first to the focused field, then to the window itself. Neither may close the
    // window or clear the typed text.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(m_window, Qt::Key_Escape);
    QVERIFY(m_window->isVisible());
    QCOMPARE(edit(u("aliyundevicename"))->text(), u("SN1"));
}

void TestBrackwell::lockAfterLoad_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QStringList>("disabled");

    // The disabled list names the fields a loaded file fills. The key field stays enabled for
    // scanning, and fields not listed stay open.
    QTest::newRow("aliyun") << int(Aliyun) << AliyunCsv << u("aliyundevicename")
                            << QStringList{"aliyunproductkey", "aliyundevicesecret",
                                           "aliyundomainname"};
    QTest::newRow("tencent") << int(Tencent) << TencentCsv << u("txdevicename")
                             << QStringList{"txproductkey", "txdevicesecret"};
    QTest::newRow("self mqtt") << int(SelfMqtt) << MqttCsv << u("mqttdevicename")
                               << QStringList{"mqttserver", "mqttkeealive", "mqttusername",
                                              "mqttpassword"};
    QTest::newRow("mq") << int(AliyunMq) << MqCsv << u("microclientid")
                        << QStringList{"microserver", "microakid", "microaksecret", "microtopic"};
    // A two-cell TCP file is refused, yet the tool still locks. The TCP fields stay enabled since
    // nothing was filled in.
    QTest::newRow("tcp, file refused: fields stay open")
        << int(SelfTcp) << QByteArray("90,2000\n") << u("tcpdevicename") << QStringList();
    // On the custom tab the client id is the key field. Publish topic, keep-alive and clean
    // session are not filled by the file and stay enabled.
    QTest::newRow("custom: client id is the key")
        << int(CustomMqtt) << MqttCsv << u("__mqttclientid")
        << QStringList{"__mqttserver", "__mqttusername", "__mqttpassword", "__mqttsubtopic"};
}

// Loading a file locks the tool to the tab for good: the title, the
// buttons, the disabled fields, the tab, the focus.
void TestBrackwell::lockAfterLoad()
{
    QFETCH(int, tab);
    QFETCH(QByteArray, file);
    QFETCH(QString, keyField);
    QFETCH(QStringList, disabled);
    start();
    chooseTab(tab);
    QVERIFY(writeFile(u("t.csv"), file));
    loadFile(m_workDir->filePath(QStringLiteral("t.csv")));
    // The title is replaced by the lock notice, and the version title is gone.
    QCOMPARE(m_window->windowTitle(), u("(已锁定为[批量模式]，如需切换重置打开程序！)"));
    QVERIFY(!button("loadcsv")->isEnabled());
    QCOMPARE(button("loadcsv")->text(), u("批量模式"));
    QCOMPARE(button("setinfo")->text(), u("设置(回车)"));
    QVERIFY(!button("resetallconfig")->isEnabled());
    QVERIFY(!button("playallsoundkey")->isEnabled());
    // Set and Read stay on while the load button, Reset and Play-all go off.
    QVERIFY(setAndReadEnabled());
    for (const QString &name : TabFields[tab])
        QCOMPARE(edit(name)->isEnabled(), !disabled.contains(name));
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(keyField), WaitMs);

    // A click on the next tab is refused.
    chooseTab((tab + 1) % 6);
    QCOMPARE(tabs()->currentIndex(), tab);
    // Setting the index directly is refused as well, so the lock holds against code as well as
    // mouse clicks.
    tabs()->setCurrentIndex((tab + 2) % 6);
    QCOMPARE(tabs()->currentIndex(), tab);
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(keyField), WaitMs);

    // Reset and play-all stay off after every command of the batch.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver() && setAndReadEnabled(), WaitMs);
    QVERIFY(!button("resetallconfig")->isEnabled());
    QVERIFY(!button("playallsoundkey")->isEnabled());
    QCOMPARE(m_window->windowTitle(), u("(已锁定为[批量模式]，如需切换重置打开程序！)"));
}

void TestBrackwell::cancelledLoadChangesNothing_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QByteArray>("name");
    // Columns as in batchCycle_data. The TCP row's stored value is built from the file's port,
    // host and 90 around the scanned number.
    QTest::addColumn<QByteArray>("stored"); // the speaker's profile after the batch Set
    QTest::newRow("aliyun") << int(Aliyun) << AliyunCsv << u("aliyundevicename") << u("QR0001")
                            << QByteArray("ALISOCK") << QByteArray("dev1,pk1,sec1");
    QTest::newRow("tencent") << int(Tencent) << TencentCsv << u("txdevicename") << u("TX0001")
                             << QByteArray("TXSOCK") << QByteArray("txname1,pid1,psk1");
    QTest::newRow("self mqtt") << int(SelfMqtt) << MqttCsv << u("mqttdevicename") << u("MQ0001")
                               << QByteArray("USERMQTT")
                               << QByteArray("1883,mqtt.example.com,60,topic/1,user1,pass1");
    QTest::newRow("mq") << int(AliyunMq) << MqCsv << u("microclientid") << u("QRM001")
                        << QByteArray("MICROMQTT")
                        << QByteArray("post-cn-1,GID_A@@@SN000001,AKID,AKSEC,topic/a");
    QTest::newRow("tcp") << int(SelfTcp) << TcpFile << u("tcpdevicename") << u("TC0001")
                         << QByteArray("TCPCFG") << QByteArray("2000,tcp.example.com,TC0001,90");
    QTest::newRow("custom") << int(CustomMqtt) << MqttCsv << u("__mqttclientid") << u("CU0001")
                            << QByteArray("DEFMQTT")
                            << QByteArray("1884,h.example.com,cuser,cpass,CU0001,sub/1,,60,");
}

// Cancelling the file dialog leaves the tool as it was: single mode, every
// button and field as before, the tab free; the load can then be made.
void TestBrackwell::cancelledLoadChangesNothing()
{
    QFETCH(int, tab);
    QFETCH(QByteArray, file);
    QFETCH(QString, keyField);
    QFETCH(QString, number);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, stored);
    start();
    chooseTab(tab);
    // Startup title and button text, to compare after the cancel.
    const QString title = m_window->windowTitle();
    const QString loadText = button("loadcsv")->text();
    // An empty path answers the dialog with Escape.
    loadFile(QString());
    QCOMPARE(m_window->windowTitle(), title);
    QVERIFY(button("loadcsv")->isEnabled());
    QCOMPARE(button("loadcsv")->text(), loadText);
    QCOMPARE(button("setinfo")->text(), u("设置(F1)"));
    QVERIFY(setAndReadEnabled());
    QVERIFY(button("resetallconfig")->isEnabled());
    QVERIFY(button("playallsoundkey")->isEnabled());
    for (const QString &name : TabFields[tab])
        QVERIFY2(edit(name)->isEnabled(), qPrintable(name));
    // A cancelled load writes no log line at all.
    QVERIFY(m_lines.isEmpty());
    // The tab's field for typing, as before the click.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() &&
                                 TabFields[tab].contains(QApplication::focusWidget()->objectName()),
                             WaitMs);
    // Return is not yet the set key; the tabs still change.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The Return press began no command, so the tool is still in single mode.
    QVERIFY(transactionOver());
    chooseTab((tab + 1) % 6);
    QCOMPARE(tabs()->currentIndex(), (tab + 1) % 6);

    // The load, made again, takes the file and the batch runs.
    chooseTab(tab);
    QVERIFY(writeFile(u("batch.csv"), file));
    loadFile(m_workDir->filePath(QStringLiteral("batch.csv")));
    QCOMPARE(m_window->windowTitle(), u("(已锁定为[批量模式]，如需切换重置打开程序！)"));
    scan(keyField, number);
    QTRY_COMPARE_WITH_TIMEOUT(counter(), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    QCOMPARE(m_sim->profile(name), stored);
}

void TestBrackwell::importLines_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("lines");

    // Only the header; each row adds its own rows after it.
    const QByteArray mqHead = "ID,Topic,GroudId,AccessKey ID,AccessKey Secret\n";
    QTest::newRow("aliyun: two devices")
        << int(Aliyun) << AliyunCsv
        << QStringList{plain("[12:34:56]:阿里云物联网套件三元素数据导入成功,共2个设备!")};
    QTest::newRow("custom: its own success line")
        << int(CustomMqtt) << MqttCsv
        << QStringList{plain("[12:34:56]:自定义MQTT服务器CSV数据导入成功,共2个设备!")};
    // The header and the common row alone make a valid file with zero devices, reported in the
    // plain success form.
    QTest::newRow("mq: header and common row only")
        << int(AliyunMq) << mqHead + "i,t,g,a,s\n"
        << QStringList{plain("[12:34:56]:微消息队列CSV数据导入成功,共0个设备!")};
    QTest::newRow("tencent: empty file")
        << int(Tencent) << QByteArray()
        << QStringList{red("[12:34:56]:腾讯云物联网套件CSV数据导入失败,文件为空!")};
    // A common row of three cells is refused, naming the missing AccessKey columns and the line
    // number, 2.
    QTest::newRow("mq: common row short")
        << int(AliyunMq) << mqHead + "i,t,g\nSN1,QR1,a,b,c\n"
        << QStringList{red(
               "[12:34:56]:微消息队列CSV数据导入失败,第2行的公共参数缺少AccessKey ID、AccessKey "
               "Secret!")};
    QTest::newRow("mq: no common row")
        << int(AliyunMq) << mqHead
        << QStringList{red("[12:34:56]:微消息队列CSV数据导入失败,缺少第2行的公共参数!")};
    QTest::newRow("self mqtt: wrong header names")
        << int(SelfMqtt) << QByteArray("QRCode,host,port,username,password,topic\n")
        << QStringList{red("[12:34:56]:自建MQTT服务器CSV数据导入失败,标题名称不正确!")};
    QTest::newRow("aliyun: a 4 MiB line")
        << int(Aliyun)
        << QByteArray("QRCode,DeviceName,DeviceSecret,ProductKey\nQR1,d,s,p\n") +
               QByteArray(4 * 1024 * 1024, 'x') + "\n"
        << QStringList{red(
               "[12:34:56]:阿里云物联网套件三元素数据导入失败,第3行超过1048576字节,文件未导入!")};
}

// The import's outcome in the log pane, in its colour: how many devices were
// loaded, or exactly what is wrong with the file.
void TestBrackwell::importLines()
{
    QFETCH(int, tab);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, lines);
    start();
    chooseTab(tab);
    QVERIFY(writeFile(u("batch.csv"), file));
    loadFile(m_workDir->filePath(QStringLiteral("batch.csv")));
    // The pane holds exactly the import's outcome and nothing else.
    QCOMPARE(paneLines(), lines);
    // A bad file does not close the window.
    QVERIFY(m_window->isVisible());
}

void TestBrackwell::scanWithoutSpeaker_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QStringList>("numbers"); // scanned in turn while no speaker is attached
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("stored"); // the speaker's profile after Return

    // Rows list the numbers scanned while unplugged. The last one is expected to be written once
    // the speaker is back.
    QTest::newRow("aliyun") << int(Aliyun) << AliyunCsv << u("aliyundevicename")
                            << QStringList{"QR0002"} << QByteArray("ALISOCK")
                            << QByteArray("dev2,pk2,sec2");
    // The second scan replaces the first in the field. Only QRM001 has a row, and it is the one
    // written.
    QTest::newRow("mq, scanned twice: the second kept")
        << int(AliyunMq) << MqCsv << u("microclientid") << QStringList{"QR0009", "QRM001"}
        << QByteArray("MICROMQTT") << QByteArray("post-cn-1,GID_A@@@SN000001,AKID,AKSEC,topic/a");
    QTest::newRow("tcp") << int(SelfTcp) << TcpFile << u("tcpdevicename") << QStringList{"TC0007"}
                         << QByteArray("TCPCFG") << QByteArray("2000,tcp.example.com,TC0007,90");
}

// A scan while no speaker is attached says so in red and keeps the number,
// also through the plug-in that follows; Return then writes it.
void TestBrackwell::scanWithoutSpeaker()
{
    QFETCH(int, tab);
    QFETCH(QByteArray, file);
    QFETCH(QString, keyField);
    QFETCH(QStringList, numbers);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, stored);
    start();
    chooseTab(tab);
    QVERIFY(writeFile(u("batch.csv"), file));
    loadFile(m_workDir->filePath(QStringLiteral("batch.csv")));
    // Unplugged after the load, so the tool is already locked to the tab when the scans come.
    m_sim->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(allDisabled(), WaitMs);
    // The import line is cleared from the pane, so only the scans' lines are compared.
    child<QTextEdit>(QStringLiteral("txtDataHex"))->clear();

    QStringList lines;
    for (const QString &number : numbers) {
        scan(keyField, number);
        // Each scan adds its own red line naming the number, so after two scans the pane holds two
        // lines.
        lines << red(("[12:34:56]未连接设备，" + number + "未写入，插入设备后重试！").toUtf8());
        QCOMPARE(paneLines(), lines);
        // The scanned number stays in the field, unlike on an ordinary plug-in.
        QCOMPARE(edit(keyField)->text(), number);
        QTRY_VERIFY_WITH_TIMEOUT(readyForScan(keyField), WaitMs);
    }
    QVERIFY(m_sim->commands().isEmpty());

    // Plugging in keeps the number this time, because it was scanned for the speaker now arriving.
    QVERIFY(m_sim->plugIn(QStringLiteral("u1")));
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    QCOMPARE(edit(keyField)->text(), numbers.last());
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(keyField), WaitMs);
    // Return in the key field writes the kept number's row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(counter(), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    QCOMPARE(m_sim->profile(name), stored);

    // The number kept was this speaker's: the next plug-in clears it again.
    m_sim->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(allDisabled(), WaitMs);
    QVERIFY(m_sim->plugIn(QStringLiteral("u1")));
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    QCOMPARE(edit(keyField)->text(), QString());
}

void TestBrackwell::batchCycle_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("number");
    // Pairs of field name and the text expected after the cycle. The lookup may replace the
    // scanned number in the key field.
    QTest::addColumn<QStringList>("filled"); // field, value, ...
    QTest::addColumn<QByteArrayList>("wire");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("aliyun") << int(Aliyun) << AliyunCsv << u("aliyundevicename") << u("QR0002")
                            << QStringList{"aliyundevicename",   "dev2", "aliyunproductkey", "pk2",
                                           "aliyundevicesecret", "sec2"}
                            << QByteArrayList{"AT+ALISOCK=dev2,pk2,sec2\n"} << QByteArray("ALISOCK")
                            << QByteArray("dev2,pk2,sec2");
    QTest::newRow("tencent") << int(Tencent) << TencentCsv << u("txdevicename") << u("TX0001")
                             << QStringList{"txdevicename", "txname1",        "txproductkey",
                                            "pid1",         "txdevicesecret", "psk1"}
                             << QByteArrayList{"AT+TXSOCK=txname1,pid1,psk1\n"}
                             << QByteArray("TXSOCK") << QByteArray("txname1,pid1,psk1");
    // After the lookup the key field shows the row's topic, "topic/1", not the scanned MQ0001. The
    // keep-alive stays at "60".
    QTest::newRow("self mqtt: the topic replaces the number")
        << int(SelfMqtt) << MqttCsv << u("mqttdevicename") << u("MQ0001")
        << QStringList{"mqttserver",     "1883,mqtt.example.com",
                       "mqttdevicename", "topic/1",
                       "mqttusername",   "user1",
                       "mqttpassword",   "pass1",
                       "mqttkeealive",   "60"}
        << QByteArrayList{"AT+USERMQTT=1883,mqtt.example.com,60,topic/1,user1,pass1\n"}
        << QByteArray("USERMQTT") << QByteArray("1883,mqtt.example.com,60,topic/1,user1,pass1");
    // The client id becomes the common row's group id, "@@@", and the row's ID:
    // "GID_A@@@SN000001".
    QTest::newRow("mq: group id, @@@, stored SN")
        << int(AliyunMq) << MqCsv << u("microclientid") << u("QRM001")
        << QStringList{"microclientid", "GID_A@@@SN000001",
                       "microserver",   "post-cn-1",
                       "microtopic",    "topic/a",
                       "microakid",     "AKID",
                       "microaksecret", "AKSEC"}
        << QByteArrayList{"AT+MICROMQTT=post-cn-1,GID_A@@@SN000001,AKID,AKSEC,topic/a\n"}
        << QByteArray("MICROMQTT") << QByteArray("post-cn-1,GID_A@@@SN000001,AKID,AKSEC,topic/a");
    // The custom tab takes its values from the same file as the self-hosted tab. The last pair
    // checks that the self-hosted tab's server field stays empty.
    QTest::newRow("custom: the self-hosted row fills this tab")
        << int(CustomMqtt) << MqttCsv << u("__mqttclientid") << u("CU0001")
        << QStringList{"__mqttserver",   "1884,h.example.com",
                       "__mqttusername", "cuser",
                       "__mqttpassword", "cpass",
                       "__mqttsubtopic", "sub/1",
                       "__mqttclientid", "CU0001",
                       "mqttserver",     ""}
        << QByteArrayList{"AT+DEFMQTT=1884,h.example.com,cuser,cpass,CU0001,sub/1,,60,\n"}
        << QByteArray("DEFMQTT") << QByteArray("1884,h.example.com,cuser,cpass,CU0001,sub/1,,60,");
    // Server and keep-alive come from the file. The key field keeps the scanned TC0001, which
    // becomes the third value, and the command goes out twice.
    QTest::newRow("tcp: the file's server and keep-alive")
        << int(SelfTcp) << TcpFile << u("tcpdevicename") << u("TC0001")
        << QStringList{"tcpserver", "2000,tcp.example.com", "tcpkeepalive", "90"}
        << QByteArrayList{"AT+TCPCFG=2000,tcp.example.com,TC0001,90\r\n",
                          "AT+TCPCFG=2000,tcp.example.com,TC0001,90\r\n"}
        << QByteArray("TCPCFG") << QByteArray("2000,tcp.example.com,TC0001,90");
}

// Load, scan into the focused key field, Return: the lookup fills the
// fields, the speaker gets the stored values, the counter counts, and the
// key field is ready for the next scan.
void TestBrackwell::batchCycle()
{
    QFETCH(int, tab);
    QFETCH(QByteArray, file);
    QFETCH(QString, keyField);
    QFETCH(QString, number);
    QFETCH(QStringList, filled);
    QFETCH(QByteArrayList, wire);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, stored);
    start();
    chooseTab(tab);
    QVERIFY(writeFile(u("batch.csv"), file));
    loadFile(m_workDir->filePath(QStringLiteral("batch.csv")));

    // Scanning into the focused key field ends with Return, which is the set key in batch mode.
    scan(keyField, number);
    QTRY_COMPARE_WITH_TIMEOUT(counter(), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    QCOMPARE(m_sim->commands(), wire);
    QCOMPARE(m_sim->profile(name), stored);
    // Each pair checks one field's text after the cycle.
    for (int i = 0; i + 1 < filled.size(); i += 2)
        QCOMPARE(edit(filled.at(i))->text(), filled.at(i + 1));
    // The key field is focused and fully selected again, so the next scan replaces the number.
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(keyField), WaitMs);
    // Reset stays off throughout batch mode.
    QVERIFY(!button("resetallconfig")->isEnabled());
}

void TestBrackwell::batchNotFound_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("failure");
    QTest::newRow("aliyun") << int(Aliyun) << AliyunCsv << u("aliyundevicename")
                            << red("[12:34:56]阿里云三元素写入失败！");
    QTest::newRow("tencent") << int(Tencent) << TencentCsv << u("txdevicename")
                             << red("[12:34:56]腾讯云参数写入失败！");
    QTest::newRow("self mqtt") << int(SelfMqtt) << MqttCsv << u("mqttdevicename")
                               << red("[12:34:56]自建MQTT服务器参数写入失败！");
    QTest::newRow("mq") << int(AliyunMq) << MqCsv << u("microclientid")
                        << red("[12:34:56]阿里云微消息队列参数写入失败！");
    QTest::newRow("custom") << int(CustomMqtt) << MqttCsv << u("__mqttclientid")
                            << red("[12:34:56]自建MQTT服务器参数写入失败！");
    // The file of another tab: the lookup's table does not exist.
    QTest::newRow("aliyun, tencent file") << int(Aliyun) << TencentCsv << u("aliyundevicename")
                                          << red("[12:34:56]阿里云三元素写入失败！");
}

// A number without a row: the not-found line, nothing on the wire, and the
// write-failure line when the reply window closes.
void TestBrackwell::batchNotFound()
{
    QFETCH(int, tab);
    QFETCH(QByteArray, file);
    QFETCH(QString, keyField);
    QFETCH(QString, failure);
    start();
    chooseTab(tab);
    // Values typed before the lock must not go out in place of the row.
    for (const QString &f : TabFields[tab]) {
        if (edit(f)->text().isEmpty())
            type(f, u("typed"));
    }
    QVERIFY(writeFile(u("batch.csv"), file));
    loadFile(m_workDir->filePath(QStringLiteral("batch.csv")));
    // The import line is dropped from both lists, so the two expected lines sit at index 0 and 1.
    m_lines.clear();
    m_lineMs.clear();

    scan(keyField, u("NOPE01"));
    QTRY_COMPARE_WITH_TIMEOUT(m_lines.size(), 2, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver() && setAndReadEnabled(), WaitMs);
    QCOMPARE(m_lines, (QStringList{notFoundLine(u("NOPE01")), failure}));
    // The failure line arrives at least 250 ms after the not-found line.
    QVERIFY2(m_lineMs.at(1) - m_lineMs.at(0) >= 250,
             qPrintable(QString::number(m_lineMs.at(1) - m_lineMs.at(0))));
    // Nothing went to the speaker at all.
    QVERIFY(m_sim->commands().isEmpty());
    QCOMPARE(counter(), 0);
    // The pane holds just these two lines.
    QCOMPARE(child<QTextEdit>(QStringLiteral("txtDataHex"))->document()->blockCount(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(keyField), WaitMs);
}

void TestBrackwell::batchRefused_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("lines");

    // Builds the red line naming the field whose value cannot be sent, e.g. "DeviceSecret".
    const auto uncarried = [](const char *label) {
        return red((QByteArray("[12:34:56]") + label + "中有无法发送的字符，未写入！").constData());
    };
    const QString aliyunFailed = red("[12:34:56]阿里云三元素写入失败！");
    const QString tencentFailed = red("[12:34:56]腾讯云参数写入失败！");
    const QString mqttFailed = red("[12:34:56]自建MQTT服务器参数写入失败！");
    const QByteArray aliyunHead = "QRCode,DeviceName,DeviceSecret,ProductKey\n";

    // Files written with explicit bytes: "é" in Latin-1, "设备" in GBK. The
    // import leaves such a line out, so its device is not found.
    QTest::newRow("aliyun: Latin-1 secret")
        << int(Aliyun)
        << aliyunHead + "QR0001,dev1,sec1,pk1\nQR0002,dev2,s\xE9"
                        "c2,pk2\n"
        << u("aliyundevicename") << u("QR0002")
        << QStringList{notFoundLine(u("QR0002")), aliyunFailed};
    // A row whose device name is not UTF-8 is left out at import, so TX0001 is not found.
    QTest::newRow("tencent: GBK device name")
        << int(Tencent)
        << QByteArray("DeviceName,DevicePSK,ProductID,QRCode\n\xC9\xE8\xB1\xB8,psk1,pid1,TX0001\n")
        << u("txdevicename") << u("TX0001")
        << QStringList{notFoundLine(u("TX0001")), tencentFailed};
    // UTF-8 that the line cannot carry is stored, but never sent.
    QTest::newRow("aliyun: UTF-8 secret outside ASCII")
        << int(Aliyun)
        << aliyunHead + "QR0001,dev1,s\xC3\xA9"
                        "c1,pk1\n"
        << u("aliyundevicename") << u("QR0001")
        << QStringList{uncarried("DeviceSecret"), aliyunFailed};
    // The password cell holds Chinese text in UTF-8. It imports but is refused at Set time, naming
    // Password.
    QTest::newRow("self mqtt: Chinese password")
        << int(SelfMqtt)
        << QByteArray("QRCode,server,port,username,password,topic\n"
                      "MQ0001,mqtt.example.com,1883,user1,\xE6\xB5\x8B\xE8\xAF\x95,topic/1\n")
        << u("mqttdevicename") << u("MQ0001") << QStringList{uncarried("Password"), mqttFailed};
    // The header is not a device: its key column's name finds nothing.
    QTest::newRow("aliyun: header scanned")
        << int(Aliyun) << AliyunCsv << u("aliyundevicename") << u("QRCode")
        << QStringList{notFoundLine(u("QRCode")), aliyunFailed};
    QTest::newRow("tencent: header scanned")
        << int(Tencent) << TencentCsv << u("txdevicename") << u("QRCode")
        << QStringList{notFoundLine(u("QRCode")), tencentFailed};
    QTest::newRow("self mqtt: header scanned")
        << int(SelfMqtt) << MqttCsv << u("mqttdevicename") << u("QRCode")
        << QStringList{notFoundLine(u("QRCode")), mqttFailed};
    // On the MQ tab the scanned key is the Topic column, so its header name is the number tried.
    QTest::newRow("mq: header scanned")
        << int(AliyunMq) << MqCsv << u("microclientid") << u("Topic")
        << QStringList{notFoundLine(u("Topic")), red("[12:34:56]阿里云微消息队列参数写入失败！")};
}

// A batch Set whose values the speaker would not get as they are: red lines,
// nothing on the wire, nothing counted.
void TestBrackwell::batchRefused()
{
    QFETCH(int, tab);
    QFETCH(QByteArray, file);
    QFETCH(QString, keyField);
    QFETCH(QString, number);
    QFETCH(QStringList, lines);
    start();
    chooseTab(tab);
    QVERIFY(writeFile(u("batch.csv"), file));
    loadFile(m_workDir->filePath(QStringLiteral("batch.csv")));
    // The import line is dropped, so only the scan's lines are compared.
    m_lines.clear();

    scan(keyField, number);
    // The expected number of lines, one or two, is awaited first. The list is then compared in
    // full once the command is over.
    QTRY_COMPARE_WITH_TIMEOUT(m_lines.size(), lines.size(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver() && setAndReadEnabled(), WaitMs);
    QCOMPARE(m_lines, lines);
    QCOMPARE(m_sim->commands(), QByteArrayList());
    QCOMPARE(counter(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(keyField), WaitMs);
}

// A credential file saved as GBK: its lines are refused by number, and the
// UTF-8 lines around them are written as usual.
void TestBrackwell::importRefusesNotUtf8Lines()
{
    start();
    chooseTab(Aliyun);
    // The file uses CRLF line ends. The "\r" must not end up in the last cell: the write below
    // expects "pk2", not "pk2\r".
    QVERIFY(writeFile(u("gbk.csv"), "QRCode,DeviceName,DeviceSecret,ProductKey\r\n"
                                    "QR0001,\xC9\xE8\xB1\xB8,sec1,pk1\r\n"
                                    "QR0002,dev2,sec2,pk2\r\n"));
    loadFile(m_workDir->filePath(QStringLiteral("gbk.csv")));
    QCOMPARE(m_lines,
             (QStringList{red("[12:34:56]:第2行不是UTF-8编码,该行未导入!"),
                          plain("[12:34:56]:阿里云物联网套件三元素数据导入成功,共1个设备!")}));

    scan(u("aliyundevicename"), u("QR0002"));
    QTRY_COMPARE_WITH_TIMEOUT(counter(), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    // The row after the refused line is written with its own values.
    QCOMPARE(m_sim->commands(), QByteArrayList{"AT+ALISOCK=dev2,pk2,sec2\n"});
}

// The custom MQTT tab has no input rule: what is typed there may be text the
// line cannot carry, and is refused before anything is written.
void TestBrackwell::typedValueNotCarried()
{
    start();
    chooseTab(CustomMqtt);
    type(u("__mqttserver"), u("1883,10.0.0.2"));
    // The password mixes a Latin-1 letter and Chinese characters. typeKeys sends them as text
    // events, and the field keeps them all, as checked next.
    type(u("__mqttpassword"), u("p\u00e9\u6d4b\u8bd5"));
    QCOMPARE(edit(u("__mqttpassword"))->text(), u("p\u00e9\u6d4b\u8bd5"));
    m_lines.clear();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    // Two lines are awaited: the refusal naming Password, then the tab's write failure.
    QTRY_COMPARE_WITH_TIMEOUT(m_lines.size(), 2, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver() && setAndReadEnabled(), WaitMs);
    QCOMPARE(m_lines, (QStringList{red("[12:34:56]Password中有无法发送的字符，未写入！"),
                                   red("[12:34:56]自建MQTT服务器参数写入失败！")}));
    // The refused value stops the whole command; nothing is sent.
    QCOMPARE(m_sim->commands(), QByteArrayList());
    // A refused write does not count.
    QCOMPARE(counter(), 0);
}

void TestBrackwell::tcpBatchFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("keepAlive");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("line"); // the red line of a file not taken

    // What a file not taken says after this.
    const auto refused = [](const char *why) {
        return red(
            (QByteArray("[12:34:56]:自建TCP服务器批量文件导入失败,") + why + "!").constData());
    };
    const char *textRule = "不符合规则:只能由字母、数字和英文符号组成,不能为空";
    // The second line is ignored, and the CRLF of the first does not reach the host cell.
    QTest::newRow("three cells") << QByteArray("90,2000,tcp.example.com\r\nignored\n") << true
                                 << u("90") << u("2000,tcp.example.com") << QString();
    // A file not taken leaves keep-alive at its default "60" and the server at the "2000,h" the
    // test typed before loading.
    QTest::newRow("two cells")
        << QByteArray("90,2000\n") << false << u("60") << u("2000,h")
        << refused("第1行应为3列(心跳包上传间隔,服务器端口,服务器地址),实际为2列");
    QTest::newRow("four cells")
        << QByteArray("90,2000,h2,x\n") << false << u("60") << u("2000,h")
        << refused("第1行应为3列(心跳包上传间隔,服务器端口,服务器地址),实际为4列");
    QTest::newRow("empty file") << QByteArray() << false << u("60") << u("2000,h")
                                << refused("文件为空");
    // Values the fields would refuse when typed: the cell, its column and
    // the rule it breaks.
    QTest::newRow("keep-alive zero")
        << QByteArray("0,2000,h2\n") << false << u("60") << u("2000,h")
        << refused("第1行第1列(心跳包上传间隔)的值“0”不符合规则:应为正整数");
    QTest::newRow("blank in host")
        << QByteArray("90,2000,h 2\n") << false << u("60") << u("2000,h")
        << refused((QByteArray("第1行第3列(服务器地址)的值“h 2”") + textRule).constData());
    QTest::newRow("empty host")
        << QByteArray("90,2000,\n") << false << u("60") << u("2000,h")
        << refused((QByteArray("第1行第3列(服务器地址)的值“”") + textRule).constData());
    QTest::newRow("empty port")
        << QByteArray("90,,h2\n") << false << u("60") << u("2000,h")
        << refused((QByteArray("第1行第2列(服务器端口)的值“”") + textRule).constData());
    // A byte that is no UTF-8 character is refused, never dropped: the
    // host would otherwise be sent without it.
    QTest::newRow("stray byte at the end") << QByteArray("90,2000,h2\xDA") << false << u("60")
                                           << u("2000,h") << refused("第1行不是UTF-8编码");
    // Split after "\xE9" so that "2" is not read into the hex escape.
    QTest::newRow("Latin-1 host") << QByteArray("90,2000,h\xE9"
                                                "2\n")
                                  << false << u("60") << u("2000,h")
                                  << refused("第1行不是UTF-8编码");
    // A UTF-8 byte-order mark is dropped, and the file is taken: keep-alive reads "90", not the
    // mark followed by "90". Split so that "9" is not read into the escape.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "90,2000,h2\n")
                                     << true << u("90") << u("2000,h2") << QString();
    // "2000", a comma and 60 characters of host make 65 characters, one over the server field's
    // 64-character limit.
    QTest::newRow("server longer than the field")
        << QByteArray("90,2000," + QByteArray(60, 'h') + "\n") << false << u("60") << u("2000,h")
        << refused("第1行的服务器端口和服务器地址合起来超过64个字符");
    // 65 nines is one over the keep-alive field's 64-character limit, so the length rule fires
    // before the number rule.
    QTest::newRow("keep-alive longer than the field")
        << QByteArray(QByteArray(65, '9') + ",2000,h2\n") << false << u("60") << u("2000,h")
        << refused("第1行第1列(心跳包上传间隔)超过64个字符");
    // A first line with no end in sight is not read whole.
    QTest::newRow("4 MiB first line")
        << QByteArray("90,2000,") + QByteArray(4 * 1024 * 1024, 'h') + "\n"
        << false << u("60") << u("2000,h") << refused("第1行超过1048576字节");
}

// The TCP tab's batch file: three cells fix the keep-alive and server and
// disable both fields; anything else changes nothing, says in red why, and
// still locks.
void TestBrackwell::tcpBatchFile()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, taken);
    QFETCH(QString, keepAlive);
    QFETCH(QString, server);
    QFETCH(QString, line);
    start();
    chooseTab(SelfTcp);
    // Typed before the load, so the rows that refuse the file can show the field unchanged.
    type(u("tcpserver"), u("2000,h"));
    QVERIFY(writeFile(u("tcp.csv"), file));
    loadFile(m_workDir->filePath(QStringLiteral("tcp.csv")));
    QCOMPARE(edit(u("tcpkeepalive"))->text(), keepAlive);
    QCOMPARE(edit(u("tcpserver"))->text(), server);
    QCOMPARE(edit(u("tcpkeepalive"))->isEnabled(), !taken);
    QCOMPARE(edit(u("tcpserver"))->isEnabled(), !taken);
    QCOMPARE(m_window->windowTitle(), u("(已锁定为[批量模式]，如需切换重置打开程序！)"));
    // The TCP file's outcome goes only to the pane. Neither the session nor the store emits a line
    // for it.
    QVERIFY(m_lines.isEmpty());
    // A taken file writes nothing to the pane; a refused one writes exactly its red line.
    QCOMPARE(paneLines(), line.isEmpty() ? QStringList() : QStringList{line});

    // Batch mode works either way: with the file's values, or with the defaults and the typed
    // server.
    scan(u("tcpdevicename"), u("TC0001"));
    QTRY_COMPARE_WITH_TIMEOUT(counter(), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    // The stored profile is the server text, the scanned number and the keep-alive, e.g.
    // "2000,h,TC0001,60" when the file was refused.
    QCOMPARE(m_sim->profile("TCPCFG"), (server + u(",TC0001,") + keepAlive).toLatin1());
}

void TestBrackwell::hotPlugClearsKeyFieldsOnly_data()
{
    // -1 stands for no load, leaving the tool in single mode.
    QTest::addColumn<int>("lockTab"); // -1: single mode
    QTest::addColumn<QStringList>("cleared");
    QTest::newRow("single mode") << -1 << FiveKeyFields;
    QTest::newRow("batch on the custom tab: its client id too")
        << int(CustomMqtt) << (QStringList(FiveKeyFields) << u("__mqttclientid"));
}

// Unplugging disables the buttons; plugging in clears the key fields, and
// no other field.
void TestBrackwell::hotPlugClearsKeyFieldsOnly()
{
    QFETCH(int, lockTab);
    QFETCH(QStringList, cleared);
    start();
    // The self-hosted MQTT file is loaded on the chosen tab, which locks the tool to it.
    if (lockTab >= 0) {
        chooseTab(lockTab);
        QVERIFY(writeFile(u("m.csv"), MqttCsv));
        loadFile(m_workDir->filePath(QStringLiteral("m.csv")));
    }
    // setText fills every field of every tab with "1", bypassing validators and focus, so each
    // field's fate after plug-in can be read.
    for (const QStringList &fields : TabFields) {
        for (const QString &f : fields)
            edit(f)->setText(u("1"));
    }
    m_sim->unplug();
    // Unplugging turns the buttons off and clears no field.
    QTRY_VERIFY_WITH_TIMEOUT(allDisabled(), WaitMs);
    for (const QStringList &fields : TabFields) {
        for (const QString &f : fields)
            QCOMPARE(edit(f)->text(), u("1"));
    }
    QVERIFY(m_sim->plugIn(QStringLiteral("u1")));
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    // Reset comes back only in single mode; a locked tool keeps it off.
    QCOMPARE(button("resetallconfig")->isEnabled(), lockTab < 0);
    for (const QStringList &fields : TabFields) {
        for (const QString &f : fields)
            QVERIFY2(edit(f)->text() == (cleared.contains(f) ? QString() : u("1")), qPrintable(f));
    }
}

// With two speakers attached the one that gets the profile is not known to
// be the one in the operator's hand: nothing is written to either, a red
// line names their ports, and the Set goes through once one is left.
void TestBrackwell::twoSpeakersRefused()
{
    start();
    // Each plug and unplug reaches the window as a device change (which
    // closes any open port and empties the key fields): the next step comes
    // after it.
    QSignalSpy presence(m_window->session()->discovery(), &PortDiscovery::presenceChecked);
    // A second simulator on another port. It lives on the stack, so it goes away when the test
    // ends.
    SpeakerSim second;
    QVERIFY2(second.plugIn(QStringLiteral("u2")), qPrintable(second.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!presence.isEmpty(), WaitMs);
    chooseTab(Aliyun);
    type(u("aliyundevicename"), u("SN0001"));
    type(u("aliyunproductkey"), u("a1PK"));
    type(u("aliyundevicesecret"), u("sec1"));
    m_lines.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    // One red line, naming both ports.
    QCOMPARE(m_lines.size(), 1);
    QVERIFY2(m_lines.at(0).startsWith(u("<font color=\"#FF0000\">[12:34:56]")),
             qPrintable(m_lines.at(0)));
    QVERIFY2(m_lines.at(0).contains(m_sim->portName()) && m_lines.at(0).contains(second.portName()),
             qPrintable(m_lines.at(0)));
    // Neither speaker received a command.
    QVERIFY(m_sim->commands().isEmpty());
    QVERIFY(second.commands().isEmpty());
    QCOMPARE(counter(), 0);

    // Emptied so the wait below sees the check caused by this unplug, not the earlier one.
    presence.clear();
    second.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!presence.isEmpty(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
    // The device change emptied the device name. The product key and secret typed earlier are
    // still there and go out with it.
    type(u("aliyundevicename"), u("SN0001"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QTRY_COMPARE_WITH_TIMEOUT(counter(), 1, WaitMs);
    // With one speaker left, the same three values are written to it.
    QCOMPARE(m_sim->profile("ALISOCK"), QByteArray("SN0001,a1PK,sec1"));
}

void TestBrackwell::twentySpeakers_data()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("aliyun") << int(Aliyun);
    QTest::newRow("mq") << int(AliyunMq);
}

// Twenty speakers in a row at the bench: plug, scan, Return, unplug. Each
// keeps its own values, the counter reaches 20, no button sticks.
void TestBrackwell::twentySpeakers()
{
    QFETCH(int, tab);
    // Builds a 20-device file per tab. For i = 7: the Aliyun row is "QR7,name7,secret7,pk7", and
    // the MQ row is "SN7,QR7,a,b,c" after the shared row.
    QByteArray file = tab == Aliyun ? "QRCode,DeviceName,DeviceSecret,ProductKey\n"
                                    : "ID,Topic,GroudId,AccessKey ID,AccessKey Secret\n"
                                      "post-cn-9,topic/b,GID_B,AK9,AKS9\n";
    for (int i = 0; i < 20; ++i) {
        const QByteArray n = QByteArray::number(i);
        file += tab == Aliyun ? "QR" + n + ",name" + n + ",secret" + n + ",pk" + n + "\n"
                              : "SN" + n + ",QR" + n + ",a,b,c\n";
    }
    QVERIFY(writeFile(u("batch.csv"), file));
    // One USB socket: the port keeps its name from one speaker to the next.
    m_sim->setLinkPath(m_workDir->filePath(QStringLiteral("ttySPK")));
    // No speaker at startup: the window is built and the file loaded before the first plug-in.
    makeWindow();
    chooseTab(tab);
    loadFile(m_workDir->filePath(QStringLiteral("batch.csv")));
    const QString key = tab == Aliyun ? u("aliyundevicename") : u("microclientid");
    for (int i = 0; i < 20; ++i) {
        const QString n = QString::number(i);
        // The same simulator is plugged in for each loop pass, standing for the next speaker at
        // the bench.
        QVERIFY(m_sim->plugIn(QStringLiteral("u1")));
        QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
        // Each plug-in starts with an empty key field, so the previous speaker's number is never
        // reused.
        QCOMPARE(edit(key)->text(), QString());
        scan(key, u("QR") + n);
        // The counter climbs by one per speaker: i + 1 after the i-th pass.
        QTRY_COMPARE_WITH_TIMEOUT(counter(), i + 1, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(setAndReadEnabled(), WaitMs);
        // For i = 7, the Aliyun profile must read "name7,pk7,secret7", and the MQ one
        // "post-cn-9,GID_B@@@SN7,AK9,AKS9,topic/b".
        if (tab == Aliyun)
            QCOMPARE(m_sim->profile("ALISOCK"),
                     ("name" + n + ",pk" + n + ",secret" + n).toLatin1());
        else
            QCOMPARE(m_sim->profile("MICROMQTT"),
                     ("post-cn-9,GID_B@@@SN" + n + ",AK9,AKS9,topic/b").toLatin1());
        QTRY_VERIFY_WITH_TIMEOUT(readyForScan(key), WaitMs);
        // Unplugged before the next pass, and the buttons must go off before the next plug-in.
        m_sim->unplug();
        QTRY_VERIFY_WITH_TIMEOUT(allDisabled(), WaitMs);
    }
    // Twenty writes, one per speaker.
    QCOMPARE(m_window->session()->writeCount(), 20u);
}

// The check box keeps its state in the working directory's INI file from
// one run to the next; clicking it never takes the scanner's field's focus.
void TestBrackwell::verifyBoxRemembered()
{
    makeWindow();
    auto *box = child<QCheckBox>(QStringLiteral("verifyafterwrite"));
    // A fresh working directory has no saved state, so the box starts unchecked and the session
    // agrees.
    QVERIFY(!box->isChecked());
    QVERIFY(!m_window->session()->verifyAfterWrite());
    QTRY_VERIFY_WITH_TIMEOUT(edit(u("aliyundevicename"))->hasFocus(), WaitMs);
    // Clicked near its left edge at half height, like a mouse click on the indicator.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(box->isChecked());
    QVERIFY(m_window->session()->verifyAfterWrite());
    // The key field still has focus after the click.
    QVERIFY(edit(u("aliyundevicename"))->hasFocus());
    // The click alone wrote the INI file into the working directory.
    QVERIFY(QFile::exists(QStringLiteral("brackwell.ini")));

    // Each pass rebuilds the window and checks the state the previous click saved, then clicks to
    // flip it. The first pass expects true and leaves false; the second expects false.
    for (bool expected : {true, false}) {
        delete m_window;
        m_window = nullptr;
        makeWindow();
        box = child<QCheckBox>(QStringLiteral("verifyafterwrite"));
        QCOMPARE(box->isChecked(), expected);
        QCOMPARE(m_window->session()->verifyAfterWrite(), expected);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
}

void TestBrackwell::batchVerify_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("number");
    // 0 leaves the speaker holding what it is sent. A row with 1 has the simulator return a
    // changed value on read-back, and offset is passed through to it unchanged.
    QTest::addColumn<int>("altered");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArrayList>("wire");
    QTest::addColumn<QStringList>("lastLines");

    QTest::newRow("aliyun, good speaker")
        << int(Aliyun) << AliyunCsv << u("aliyundevicename") << u("QR0002") << 0 << -1
        << QByteArrayList{"AT+ALISOCK=dev2,pk2,sec2\n", "AT+ALISOCK\r\n"}
        << QStringList{green("[12:34:56]阿里云三元素写入成功！")};
    QTest::newRow("aliyun, secret altered")
        << int(Aliyun) << AliyunCsv << u("aliyundevicename") << u("QR0002") << 1 << -1
        << QByteArrayList{"AT+ALISOCK=dev2,pk2,sec2\n", "AT+ALISOCK\r\n"}
        << QStringList{
               red("[12:34:56]回读校验失败：设备中的DeviceSecret为“sec3”，与写入的不一致！"),
               red("[12:34:56]阿里云三元素写入失败！")};
    QTest::newRow("custom, subscribe topic altered")
        << int(CustomMqtt) << MqttCsv << u("__mqttclientid") << u("CU0001") << 1 << -6
        << QByteArrayList{"AT+DEFMQTT=1884,h.example.com,cuser,cpass,CU0001,sub/1,,60,\n",
                          "AT+DEFMQTT\r\n"}
        << QStringList{red("[12:34:56]回读校验失败：设备中的SubTopic为“sub/0”，与写入的不一致！"),
                       red("[12:34:56]自建MQTT服务器参数写入失败！")};
}

// Batch mode honours the box: load, scan, Return; the row's values are
// written, read back, and counted only when the speaker holds them.
void TestBrackwell::batchVerify()
{
    QFETCH(int, tab);
    QFETCH(QByteArray, file);
    QFETCH(QString, keyField);
    QFETCH(QString, number);
    QFETCH(int, altered);
    QFETCH(int, offset);
    QFETCH(QByteArrayList, wire);
    QFETCH(QStringList, lastLines);
    start();
    auto *box = child<QCheckBox>(QStringLiteral("verifyafterwrite"));
    // The box is checked before the load, so batch mode runs with read-back on.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    chooseTab(tab);
    QVERIFY(writeFile(u("batch.csv"), file));
    loadFile(m_workDir->filePath(QStringLiteral("batch.csv")));
    // Set after the load, so only the batch write and its read-back are affected.
    m_sim->setAlteredStores(altered, offset);

    scan(keyField, number);
    // Both commands, the write and its read, are awaited before the outcome is compared.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->commands().size(), wire.size(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver() && setAndReadEnabled(), WaitMs);
    QCOMPARE(m_sim->commands(), wire);
    // Only the last lines are compared, since the import line and others come before them.
    QCOMPARE(m_lines.mid(m_lines.size() - lastLines.size()), lastLines);
    // A write counts only when the read-back matches what was sent.
    QCOMPARE(counter(), altered ? 0 : 1);
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(keyField), WaitMs);
}

// Supplies main, which creates the application object and runs every test slot of the class in
// declaration order.
QTEST_MAIN(TestBrackwell)
#include "tst_brackwell.moc"
