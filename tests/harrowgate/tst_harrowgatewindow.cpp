// The configurator's window end to end: the real dialog offscreen, driven
// by key and mouse events only, against simulated speakers that plug in
// through the port registry, with profile databases written by the
// fenwright program and chosen in the real file dialog.
#include "../common/profiledatabase.h"
#include "../common/shortdevicechanges.h"
#include "../common/testfiles.h"
#include "atchannel.h"
#include "databaselock.h"
#include "harrowgatesession.h"
#include "harrowgatewindow.h"
#include "speakersim.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

constexpr int WaitMs = 5000;
constexpr int Speakers = 20;
// A scan the window refuses comes back within this, a locked database
// included; a driver's default busy wait (seconds) would not.
constexpr int ResponsiveMs = 2000;

const char Green[] = "color: rgb(0, 255, 0);";
const char Red[] = "color: rgb(255, 0, 0);";

// The profile fields in the order of the form, which is also the Tab order.
const char *const ProfileFields[] = {
    "__mqttserver",   "__mqttusername",     "__mqttpassword",
    "__mqttclientid", "__mqttsubtopic",     "__mqttpubtopic",
    "__mqttkeealive", "__mqttcleansession", "__mqttprotocoltype",
};

QString lteFile()
{
    return QString::fromUtf8("4G产品生产记录.csv");
}

QString wifiFile()
{
    return QString::fromUtf8("WIFI产品生产记录.csv");
}

QString deviceNumber(int i)
{
    return QStringLiteral("HG%1").arg(20000 + i);
}

// The digits followed by their Luhn check digit, as a module's IMEI ends.
QString withLuhnDigit(const QString &digits)
{
    int sum = 0;
    for (int i = 0; i < digits.size(); ++i) {
        // Doubled: every second digit counted from the check digit's left.
        int d = digits.at(digits.size() - 1 - i).digitValue() * (i % 2 == 0 ? 2 : 1);
        sum += d > 9 ? d - 9 : d;
    }
    return digits + QString::number((10 - sum % 10) % 10);
}

// One record line, the time left as a pattern.
QString recordPattern(const QStringList &values)
{
    QString pattern;
    for (const QString &v : values)
        pattern += QRegularExpression::escape(QStringLiteral("\"\t%1\",").arg(v));
    return pattern + QString::fromUtf8("\\d{4}年\\d\\d月\\d\\d日 \\d\\d:\\d\\d:\\d\\d,\n");
}

} // namespace

class TestHarrowgateWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formAtStart_data();
    void formAtStart();
    void validators_data();
    void validators();
    void tabThroughProfile();
    void manualSetAndReadByKeys();
    void unsafeValueRefused();
    void actionsWhileBusy();
    void resetAndPlay_data();
    void resetAndPlay();
    void openFailure();
    void boxCheckedWhileSetInFlight();

    void databaseModeEntered_data();
    void databaseModeEntered();
    void databaseRefused_data();
    void databaseRefused();
    void databaseScans_data();
    void databaseScans();
    void scanNotSet_data();
    void scanNotSet();
    void queryDatabase();
    void unplugDuringSet();
    void twentySpeakers_data();
    void twentySpeakers();
    void verifyBoxRemembered();
    void databaseVerify_data();
    void databaseVerify();

private:
    harrowgate::Brackwell *makeWindow();
    template <class T> T *child(const char *name)
    {
        T *w = m_window->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QLineEdit *edit(const char *name) { return child<QLineEdit>(name); }
    bool buttonsEnabled(bool enabled);
    bool idle() { return !m_window->session()->busy(); }
    QString status() { return child<QLabel>("status")->text(); }
    QString statusStyle() { return child<QLabel>("status")->styleSheet(); }
    // Plugs a speaker in and, when the window is open, waits until the port
    // list offers it.
    void plug(SpeakerSim *sim, const QString &model);
    // Clicks "加载数据库" and answers the file dialog with path ("" cancels).
    void loadDatabase(const QString &path);
    // Types into the focused widget as a scanner does, then Enter.
    void scan(const QString &number);
    bool readyForScan(const QString &text);
    // Clicks a check box on its box, as the operator does.
    void clickBox(const char *name);
    // The stored values of a database row, as the speaker keeps a profile.
    static QByteArray storedValues(const QStringList &row);
    QStringList databaseRow(const QString &number);

    QTemporaryDir *m_workDir = nullptr;
    QString m_previousDir;
    SpeakerSim *m_sim = nullptr;
    harrowgate::Brackwell *m_window = nullptr;
    QString m_dialogTitle;
    QStringList m_dialogFilters;
    // Written once by the fenwright program from a credential file.
    QString m_database;
    QString m_notDatabase;
    // SQLite files that are no profile database.
    QString m_noTable;
    QString m_wrongColumns;
    // fenwright's database with a row whose client id is empty, as a
    // database tool can leave it.
    QString m_gappedDatabase;
};

void TestHarrowgateWindow::initTestCase()
{
    ShortDeviceChanges::apply();
    static QTemporaryDir dbDir;
    QVERIFY(dbDir.isValid());
    QByteArray rows;
    for (int i = 0; i < Speakers; ++i) {
        rows += QStringLiteral("%1,broker%2.example.com,%3,spk/%1,user%2,pw&%2\r\n")
                    .arg(deviceNumber(i))
                    .arg(i)
                    .arg(1883 + i)
                    .toLatin1();
    }
    rows += "HG'X,10.0.0.7,8883,spk/x,ux,px\r\n";
    QString error;
    QVERIFY2(ProfileDatabase::write(dbDir.filePath(QStringLiteral("profiles.db")), rows, &error),
             qPrintable(error));
    m_database = dbDir.filePath(QStringLiteral("profiles.db"));
    QVERIFY(QFile::exists(m_database));
    m_notDatabase = dbDir.filePath(QStringLiteral("notes.db"));
    QVERIFY(writeFile(m_notDatabase, "QRcode,server\nHG20000,1883,h\n"));

    m_noTable = dbDir.filePath(QStringLiteral("other.db"));
    m_wrongColumns = dbDir.filePath(QStringLiteral("short.db"));
    m_gappedDatabase = dbDir.filePath(QStringLiteral("gapped.db"));
    QVERIFY(QFile::copy(m_database, m_gappedDatabase));
    const QList<QPair<QString, QStringList>> made = {
        {m_noTable, {"CREATE TABLE profiles(QRcode TEXT, server TEXT)"}},
        {m_wrongColumns,
         {"CREATE TABLE MQTT(QRcode TEXT, server TEXT, clientid TEXT)",
          "INSERT INTO MQTT VALUES('HG20000', '1883,h', 'c')"}},
        {m_gappedDatabase,
         {"INSERT INTO MQTT SELECT 'HGNOID', server, username, password, '', subtopic, pubtopic, "
          "keepalive, cleansession, protocoltype, 'HGNOID' FROM MQTT WHERE QRcode = 'HG20000'"}},
    };
    for (const auto &file : made) {
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("made"));
            db.setDatabaseName(file.first);
            QVERIFY(db.open());
            for (const QString &statement : file.second) {
                QSqlQuery q(db);
                QVERIFY2(q.exec(statement), qPrintable(statement));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("made"));
    }
}

void TestHarrowgateWindow::init()
{
    // Records go to the working directory: a fresh one per test.
    m_workDir = new QTemporaryDir;
    QVERIFY(m_workDir->isValid());
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_workDir->path()));
    m_sim = new SpeakerSim;
    m_dialogTitle.clear();
    m_dialogFilters.clear();
}

void TestHarrowgateWindow::cleanup()
{
    delete m_window;
    m_window = nullptr;
    delete m_sim;
    m_sim = nullptr;
    QDir::setCurrent(m_previousDir);
    delete m_workDir;
    m_workDir = nullptr;
}

harrowgate::Brackwell *TestHarrowgateWindow::makeWindow()
{
    m_window = new harrowgate::Brackwell;
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        qFatal("window not exposed");
    m_window->activateWindow();
    return m_window;
}

bool TestHarrowgateWindow::buttonsEnabled(bool enabled)
{
    for (const char *name : {"setinfo", "getinfo", "resetallconfig", "playallsoundkey"}) {
        if (child<QPushButton>(name)->isEnabled() != enabled)
            return false;
    }
    return true;
}

void TestHarrowgateWindow::plug(SpeakerSim *sim, const QString &model)
{
    QVERIFY2(sim->plugIn(model), qPrintable(sim->errorString()));
    // Plugged before the window opens: its start-up list shows it.
    if (!m_window)
        return;
    QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>("cboxPortName")->currentText(), sim->portName(),
                              WaitMs);
}

void TestHarrowgateWindow::loadDatabase(const QString &path)
{
    // The dialog runs its own event loop: answer it from there, again until
    // it closes; a message box the dialog raises is noted and closed.
    QString refused;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [this, path, &refused] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            refused = box->text();
            box->close();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            if (!dialog->isVisible())
                return;
            m_dialogTitle = dialog->windowTitle();
            m_dialogFilters = dialog->nameFilters();
            if (path.isEmpty()) {
                dialog->reject();
            } else {
                // Typed into the file name field, as the operator does
                // (selectFile leaves a focused field as it is).
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                if (!name)
                    return;
                name->setText(path);
                QMetaObject::invokeMethod(dialog, "accept");
            }
        }
    });
    timer.start(20);
    QTest::mouseClick(child<QPushButton>("loadcsv"), Qt::LeftButton);
    timer.stop();
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QVERIFY(!m_dialogTitle.isEmpty());
    // A window manager gives the activation back to the window when its
    // dialog closes; the offscreen platform leaves no window active.
    m_window->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isActiveWindow(), WaitMs);
}

void TestHarrowgateWindow::clickBox(const char *name)
{
    auto *box = child<QCheckBox>(name);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

void TestHarrowgateWindow::scan(const QString &number)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClicks(focus, number);
    QTest::keyClick(focus, Qt::Key_Return);
}

bool TestHarrowgateWindow::readyForScan(const QString &text)
{
    QLineEdit *id = edit("__mqttclientid");
    return id->hasFocus() && id->text() == text && id->selectedText() == text;
}

QByteArray TestHarrowgateWindow::storedValues(const QStringList &row)
{
    // Column 1 is "port,host": two values on the speaker.
    QStringList values = row.mid(1, 9);
    values.replaceInStrings(QStringLiteral(","), QStringLiteral("<+>"));
    return values.join(QStringLiteral("<+>")).toLatin1();
}

QStringList TestHarrowgateWindow::databaseRow(const QString &number)
{
    QStringList row;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("expected"));
        db.setDatabaseName(m_database);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT * FROM MQTT WHERE QRcode = ?"));
            q.addBindValue(number);
            if (q.exec() && q.next()) {
                for (int i = 0; i < 11; ++i)
                    row << q.value(i).toString();
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("expected"));
    return row;
}

void TestHarrowgateWindow::formAtStart_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("placeholder");

    QTest::newRow("server") << "__mqttserver"
                            << "Server：" << 196 << ""
                            << "例:1883,mqtt.example.com或者1883,192.168.1.100";
    QTest::newRow("user") << "__mqttusername"
                          << "UserName：" << 128 << ""
                          << "";
    QTest::newRow("password") << "__mqttpassword"
                              << "Password：" << 256 << ""
                              << "";
    QTest::newRow("client id") << "__mqttclientid"
                               << "  ClientID：" << 256 << ""
                               << "";
    QTest::newRow("sub topic") << "__mqttsubtopic"
                               << "SubTopic：" << 256 << ""
                               << "";
    QTest::newRow("pub topic") << "__mqttpubtopic"
                               << "PubTopic：" << 256 << ""
                               << "";
    QTest::newRow("keep-alive") << "__mqttkeealive"
                                << "Keepalive：" << 8 << "60"
                                << "取值范围大于30，小于1200";
    QTest::newRow("clean session") << "__mqttcleansession"
                                   << "Cleansession：" << 1 << ""
                                   << "1:清除会话,0:保持连接状态";
    QTest::newRow("protocol type") << "__mqttprotocoltype"
                                   << "Protocoltype：" << 4 << ""
                                   << "默认值:0,详情请质询技术人员";
}

// Every field with its label, length, text and placeholder; the window's
// title, size, buttons, boxes and status as the operator first sees them.
void TestHarrowgateWindow::formAtStart()
{
    QFETCH(QString, field);
    QFETCH(QString, label);
    QFETCH(int, maxLength);
    QFETCH(QString, text);
    QFETCH(QString, placeholder);
    makeWindow();

    QLineEdit *e = edit(qPrintable(field));
    QCOMPARE(e->maxLength(), maxLength);
    QCOMPARE(e->text(), text);
    QCOMPARE(e->placeholderText(), placeholder);
    QVERIFY(e->isEnabled());
    // The label is the one beside the field.
    const auto labels = m_window->findChildren<QLabel *>();
    const auto it =
        std::find_if(labels.begin(), labels.end(), [&](QLabel *l) { return l->text() == label; });
    QVERIFY2(it != labels.end(), qPrintable(label));
    QVERIFY(qAbs((*it)->mapTo(m_window, (*it)->rect().center()).y() -
                 e->mapTo(m_window, e->rect().center()).y()) < 8);

    QVERIFY(m_window->windowTitle().startsWith(QStringLiteral("Harrowgate V1.0.19 ")));
    QVERIFY(QRegularExpression(
                QStringLiteral("^Harrowgate V1\\.0\\.19 [A-Z][a-z]{2} [ 1-3]\\d \\d{4}$"))
                .match(m_window->windowTitle())
                .hasMatch());
    QCOMPARE(m_window->size(), QSize(1160, 759));
    QVERIFY(m_window->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(m_window->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(m_window->windowFlags() & Qt::WindowCloseButtonHint);
    const QList<QPair<const char *, const char *>> captions = {
        {"getinfo", "读取(F2)"},        {"setinfo", "设置(F1)"},
        {"loadcsv", "加载数据库"},      {"loadcsv_2", "查询数据库"},
        {"resetallconfig", "重置配置"}, {"playallsoundkey", "播放声音"}};
    for (const auto &c : captions)
        QCOMPARE(child<QPushButton>(c.first)->text(), QString::fromUtf8(c.second));
    const QList<QPair<const char *, const char *>> boxes = {{"encptButtion", "读取时加密显示"},
                                                            {"radioButton", "4G保存生产记录"},
                                                            {"radioButton_W", "WIFI保存生产记录"}};
    for (const auto &b : boxes) {
        QCOMPARE(child<QCheckBox>(b.first)->text(), QString::fromUtf8(b.second));
        QVERIFY(!child<QCheckBox>(b.first)->isChecked());
    }
    QVERIFY(buttonsEnabled(true));
    QCOMPARE(status(), QString::fromUtf8("就绪"));
    QCOMPARE(child<QLabel>("status")->textFormat(), Qt::PlainText);
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(edit("__mqttserver")->hasFocus(), WaitMs);
}

void TestHarrowgateWindow::validators_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("acceptable");

    QTest::newRow("keep-alive digits only") << "__mqttkeealive"
                                            << "1a2 0"
                                            << "120" << true;
    QTest::newRow("keep-alive 0") << "__mqttkeealive"
                                  << "0"
                                  << "0" << false;
    QTest::newRow("keep-alive 00") << "__mqttkeealive"
                                   << "00"
                                   << "00" << false;
    QTest::newRow("keep-alive 010") << "__mqttkeealive"
                                    << "010"
                                    << "010" << true;
    QTest::newRow("keep-alive at most 8") << "__mqttkeealive"
                                          << "1234567890"
                                          << "12345678" << true;
    QTest::newRow("clean session 0 to 7") << "__mqttcleansession"
                                          << "7"
                                          << "7" << true;
    QTest::newRow("clean session not 8") << "__mqttcleansession"
                                         << "8"
                                         << "" << false;
    QTest::newRow("clean session one digit") << "__mqttcleansession"
                                             << "15"
                                             << "1" << true;
    QTest::newRow("protocol type digits") << "__mqttprotocoltype"
                                          << "x1y0"
                                          << "10" << true;
    QTest::newRow("protocol type one digit stays") << "__mqttprotocoltype"
                                                   << "3"
                                                   << "3" << false;
    QTest::newRow("protocol type at most 4") << "__mqttprotocoltype"
                                             << "12345"
                                             << "1234" << true;
    QTest::newRow("server takes 196")
        << "__mqttserver" << QStringLiteral("1883,") + QString(200, QLatin1Char('h'))
        << QStringLiteral("1883,") + QString(191, QLatin1Char('h')) << true;
}

void TestHarrowgateWindow::validators()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, acceptable);
    makeWindow();
    QLineEdit *e = edit(qPrintable(field));
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, typed);
    QCOMPARE(e->text(), shown);
    QCOMPARE(e->hasAcceptableInput(), acceptable);
}

// Keyboard first: the focus starts in the server field and Tab walks the
// profile in the order of the form.
void TestHarrowgateWindow::tabThroughProfile()
{
    makeWindow();
    QTRY_VERIFY_WITH_TIMEOUT(edit("__mqttserver")->hasFocus(), WaitMs);
    QStringList walked{QApplication::focusWidget()->objectName()};
    for (size_t i = 1; i < std::size(ProfileFields); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    QStringList expected;
    for (const char *name : ProfileFields)
        expected << QLatin1String(name);
    QCOMPARE(walked, expected);
}

// A profile typed field by field with Tab; Enter does not set outside
// database mode, F1 does, F2 reads it back into the fields and the box.
void TestHarrowgateWindow::manualSetAndReadByKeys()
{
    plug(m_sim, QStringLiteral("lte-19d1"));
    makeWindow();
    QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>("cboxPortName")->currentText(), m_sim->portName(),
                              WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(edit("__mqttserver")->hasFocus(), WaitMs);
    const QStringList typed = {
        "1883,broker.example.com", "user", "p<i>&", "SH0001", "s/1", "p/1", "120", "1", "12"};
    for (int i = 0; i < typed.size(); ++i) {
        if (i > 0)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), typed.at(i));
    }
    clickBox("encptButtion");
    QVERIFY(child<QCheckBox>("encptButtion")->isChecked());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(idle());
    QCOMPARE(status(), QString::fromUtf8("就绪"));
    // Nor does Escape close the window with the typed profile.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(m_window->isVisible());
    QCOMPARE(edit("__mqttserver")->text(), typed.at(0));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QVERIFY(!idle());
    QVERIFY(buttonsEnabled(false));
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WaitMs);
    QVERIFY(buttonsEnabled(true));
    QCOMPARE(m_sim->commands().size(), 1);
    QVERIFY(m_sim->commands().first().startsWith("AT+MQTT=1883<+>broker.example.com<+>"));
    QCOMPARE(
        m_sim->profile("MQTT"),
        QByteArray("1883<+>broker.example.com<+>user<+>p<i>&<+>SH0001<+>s/1<+>p/1<+>120<+>5<+>12"));
    QCOMPARE(status(), QString::fromUtf8("设置成功"));
    QCOMPARE(statusStyle(), QLatin1String(Green));
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 1);
    // Outside database mode the fields keep what was typed.
    QCOMPARE(edit("__mqttclientid")->text(), QStringLiteral("SH0001"));

    for (const char *name : ProfileFields)
        edit(name)->clear();
    clickBox("encptButtion");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WaitMs);
    QCOMPARE(m_sim->commands().last(), QByteArray("AT+MQTT\r\n"));
    QStringList shown;
    for (const char *name : ProfileFields)
        shown << edit(name)->text();
    QCOMPARE(shown, typed);
    QVERIFY(child<QCheckBox>("encptButtion")->isChecked());
    QCOMPARE(status(), QString::fromUtf8("读取成功"));
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 1);
}

// A value that would corrupt the command: nothing is written, the status
// names the field in red and the buttons come back at once.
void TestHarrowgateWindow::unsafeValueRefused()
{
    plug(m_sim, QStringLiteral("lte-19d1"));
    makeWindow();
    QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>("cboxPortName")->currentText(), m_sim->portName(),
                              WaitMs);
    QTest::keyClicks(edit("__mqttserver"), QStringLiteral("1883,host"));
    QTest::keyClicks(edit("__mqttclientid"), QStringLiteral("SH0001"));
    QTest::keyClicks(edit("__mqttpassword"), QStringLiteral("a<+>b"));
    QTest::keyClick(edit("__mqttpassword"), Qt::Key_F1);
    QVERIFY(idle());
    QVERIFY(buttonsEnabled(true));
    QCOMPARE(status(), QString::fromUtf8("Password含有非法字符"));
    QCOMPARE(statusStyle(), QLatin1String(Red));
    QCOMPARE(m_sim->commands(), QList<QByteArray>());
}

// While a command is in flight the buttons are disabled and the hot keys
// swallowed: one command reaches the speaker.
void TestHarrowgateWindow::actionsWhileBusy()
{
    plug(m_sim, QStringLiteral("u1"));
    makeWindow();
    QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>("cboxPortName")->currentText(), m_sim->portName(),
                              WaitMs);
    m_sim->setReplyDelay(300);
    QTest::keyClicks(edit("__mqttserver"), QStringLiteral("1883,host"));
    QTest::keyClicks(edit("__mqttclientid"), QStringLiteral("SH0001"));
    QTest::keyClick(edit("__mqttclientid"), Qt::Key_F1);
    QVERIFY(buttonsEnabled(false));
    QTest::keyClick(edit("__mqttclientid"), Qt::Key_F1);
    QTest::keyClick(edit("__mqttclientid"), Qt::Key_F2);
    QTest::mouseClick(child<QPushButton>("playallsoundkey"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WaitMs);
    QCOMPARE(m_sim->commands().size(), 1);
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 1);
    QVERIFY(buttonsEnabled(true));
}

void TestHarrowgateWindow::resetAndPlay_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("shown");
    QTest::newRow("reset") << "resetallconfig" << QByteArray("AT+RELD\r\n") << "重置成功";
    QTest::newRow("play all") << "playallsoundkey" << QByteArray("AT+PLAYALL\r\n") << "开始播放";
}

void TestHarrowgateWindow::resetAndPlay()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, command);
    QFETCH(QString, shown);
    plug(m_sim, QStringLiteral("lte-19d1"));
    makeWindow();
    QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>("cboxPortName")->currentText(), m_sim->portName(),
                              WaitMs);
    QTest::mouseClick(child<QPushButton>(qPrintable(button)), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WaitMs);
    QCOMPARE(m_sim->commands(), QList<QByteArray>{command});
    QCOMPARE(status(), shown);
    QCOMPARE(statusStyle(), QLatin1String(Green));
}

// No speaker, no port: the status says so in red and the buttons stay.
void TestHarrowgateWindow::openFailure()
{
    makeWindow();
    QCOMPARE(child<QComboBox>("cboxPortName")->count(), 0);
    QTest::keyClicks(edit("__mqttserver"), QStringLiteral("1883,host"));
    QTest::keyClick(edit("__mqttserver"), Qt::Key_F1);
    QCOMPARE(status(), QString::fromUtf8("串口打开失败"));
    QCOMPARE(statusStyle(), QLatin1String(Red));
    QVERIFY(buttonsEnabled(true));
    QVERIFY(idle());
}

// The record boxes count as they stand at confirmation: the 4G box clicked
// while a WiFi set is on its way writes the 4G file, with the identity then
// held (the MAC where the IMEI goes).
void TestHarrowgateWindow::boxCheckedWhileSetInFlight()
{
    plug(m_sim, QStringLiteral("u1"));
    makeWindow();
    QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>("cboxPortName")->currentText(), m_sim->portName(),
                              WaitMs);
    clickBox("radioButton_W");
    QTest::keyClicks(edit("__mqttserver"), QStringLiteral("1883,host"));
    QTest::keyClicks(edit("__mqttclientid"), QStringLiteral("SH0001"));
    connect(m_sim, &SpeakerSim::commandReceived, this, [this](const QByteArray &command) {
        if (command.startsWith("AT+MQTT="))
            clickBox("radioButton");
    });
    QTest::keyClick(edit("__mqttclientid"), Qt::Key_F1);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WaitMs);
    QCOMPARE(m_sim->commands().size(), 2);
    QVERIFY(child<QCheckBox>("radioButton")->isChecked());
    QCOMPARE(status(), QString::fromUtf8("设置成功"));
    const QString text = QString::fromUtf8(readFile(lteFile()));
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^DeviceName,IMEI,ICCID,IMSI,Production time,\n") +
                 recordPattern({QStringLiteral("SH0001"), m_sim->mac(), QString(), QString()}) +
                 QStringLiteral("$"))
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    QVERIFY(!QFile::exists(wifiFile()));
}

void TestHarrowgateWindow::databaseModeEntered_data()
{
    QTest::addColumn<QString>("file"); // "" cancels the dialog
    QTest::newRow("database chosen") << "db";
    QTest::newRow("dialog cancelled") << "";
}

// Whatever the dialog gives, the profile fields and the port list are
// disabled for the rest of the run, the focus waits in the client-id
// field, Enter sets and F1 no longer does.
void TestHarrowgateWindow::databaseModeEntered()
{
    QFETCH(QString, file);
    plug(m_sim, QStringLiteral("lte-19d1"));
    makeWindow();
    QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>("cboxPortName")->currentText(), m_sim->portName(),
                              WaitMs);
    loadDatabase(file.isEmpty() ? QString() : m_database);
    QCOMPARE(m_dialogTitle, QStringLiteral("Open db"));
    QCOMPARE(m_dialogFilters, QStringList{QStringLiteral("db Files(*.db)")});
    QVERIFY(m_window->session()->databaseMode());
    for (const char *name : ProfileFields)
        QCOMPARE(edit(name)->isEnabled(), QByteArray(name) == "__mqttclientid");
    QVERIFY(!child<QComboBox>("cboxPortName")->isEnabled());
    // The file is named with its profiles; a cancelled dialog says nothing.
    if (file.isEmpty()) {
        QCOMPARE(status(), QString::fromUtf8("就绪"));
    } else {
        QCOMPARE(status(), QString::fromUtf8("已加载数据库profiles.db，共21条配置"));
        QCOMPARE(statusStyle(), QLatin1String(Green));
    }
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QString()), WaitMs);
    // A record box clicked on and off meanwhile leaves the focus where the
    // scanner types.
    clickBox("radioButton_W");
    clickBox("radioButton_W");
    QVERIFY(readyForScan(QString()));

    QTest::keyClicks(QApplication::focusWidget(), deviceNumber(3));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QVERIFY(idle());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Without a database the port is not even opened.
    QCOMPARE(idle(), file.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WaitMs);
    if (file.isEmpty()) {
        // Nothing to look in, nothing written: the status says so, and the
        // number stays, selected for the next scan.
        QCOMPARE(m_sim->commands(), QList<QByteArray>());
        QCOMPARE(status(), QString::fromUtf8("未加载数据库"));
        QCOMPARE(statusStyle(), QLatin1String(Red));
        QTRY_VERIFY_WITH_TIMEOUT(readyForScan(deviceNumber(3)), WaitMs);
    } else {
        QCOMPARE(m_sim->profile("MQTT"), storedValues(databaseRow(deviceNumber(3))));
        QCOMPARE(status(), QString::fromUtf8("设置成功"));
        QCOMPARE(edit("__mqttserver")->text(), QStringLiteral("1886,broker3.example.com"));
        QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QString()), WaitMs);
    }
    for (const char *name : ProfileFields)
        QCOMPARE(edit(name)->isEnabled(), QByteArray(name) == "__mqttclientid");

    // A stray Escape, in the field or on the window, neither closes the
    // window nor ends the run: the counter and the mode would be lost.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(m_window, Qt::Key_Escape);
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->session()->databaseMode());
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QString()) || readyForScan(deviceNumber(3)), WaitMs);
}

void TestHarrowgateWindow::databaseRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("loadedBefore");
    const QString wrongColumns = QString::fromUtf8("的MQTT表列不符，需有QRcode列，至少11列");
    for (bool before : {false, true}) {
        const char *mode = before ? "after a database" : "first";
        QTest::addRow("%s: text file", mode)
            << "notes.db" << QString::fromUtf8("notes.db不是数据库文件") << before;
        QTest::addRow("%s: no MQTT table", mode)
            << "other.db" << QString::fromUtf8("other.db中没有MQTT表") << before;
        QTest::addRow("%s: three columns", mode)
            << "short.db" << QStringLiteral("short.db") + wrongColumns << before;
    }
}

// A file that is no profile database is refused when it is chosen: the red
// status says what is wrong, and the window is in manual mode (again), the
// fields and the port list open to typing and F1 setting what is typed. A
// profile database chosen next is taken.
void TestHarrowgateWindow::databaseRefused()
{
    QFETCH(QString, file);
    QFETCH(QString, shown);
    QFETCH(bool, loadedBefore);
    const QMap<QString, QString> paths = {
        {"notes.db", m_notDatabase}, {"other.db", m_noTable}, {"short.db", m_wrongColumns}};
    plug(m_sim, QStringLiteral("lte-19d1"));
    makeWindow();
    QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>("cboxPortName")->currentText(), m_sim->portName(),
                              WaitMs);
    if (loadedBefore)
        loadDatabase(m_database);
    loadDatabase(paths.value(file));
    QCOMPARE(status(), shown);
    QCOMPARE(statusStyle(), QLatin1String(Red));
    QVERIFY(!m_window->session()->databaseMode());
    for (const char *name : ProfileFields)
        QVERIFY2(edit(name)->isEnabled(), name);
    QVERIFY(child<QComboBox>("cboxPortName")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(edit("__mqttserver")->hasFocus(), WaitMs);

    QTest::keyClicks(edit("__mqttserver"), QStringLiteral("1883,host"));
    QTest::keyClicks(edit("__mqttclientid"), QStringLiteral("SH0001"));
    QTest::keyClick(edit("__mqttclientid"), Qt::Key_Return);
    QVERIFY(idle());
    QTest::keyClick(edit("__mqttclientid"), Qt::Key_F1);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WaitMs);
    QCOMPARE(m_sim->commands().size(), 1);
    QVERIFY(m_sim->commands().first().startsWith("AT+MQTT=1883<+>host<+>"));
    QCOMPARE(status(), QString::fromUtf8("设置成功"));

    loadDatabase(m_database);
    QCOMPARE(status(), QString::fromUtf8("已加载数据库profiles.db，共21条配置"));
    QCOMPARE(statusStyle(), QLatin1String(Green));
    QVERIFY(m_window->session()->databaseMode());
    QVERIFY(!edit("__mqttserver")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QStringLiteral("SH0001")), WaitMs);
}

void TestHarrowgateWindow::databaseScans_data()
{
    QTest::addColumn<bool>("validFile");
    QTest::addColumn<bool>("lteRecord");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QList<QByteArray>>("commands"); // the set as "SET"
    QTest::addColumn<QString>("shown");
    using L = QList<QByteArray>;
    QTest::newRow("number with an apostrophe")
        << true << false << "HG'X" << L{"SET"} << QString::fromUtf8("设置成功");
    QTest::newRow("unknown number, plain set")
        << true << false << "HG99999" << L{} << QString::fromUtf8("设备号HG99999不在数据库中");
    QTest::newRow("unknown number, with a record")
        << true << true << "HG99999" << L{} << QString::fromUtf8("设备号HG99999不在数据库中");
}

void TestHarrowgateWindow::databaseScans()
{
    QFETCH(bool, validFile);
    QVERIFY(validFile); // a file that is not a profile database: databaseRefused
    QFETCH(bool, lteRecord);
    QFETCH(QString, number);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QString, shown);
    plug(m_sim, QStringLiteral("lte-19d1"));
    makeWindow();
    QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>("cboxPortName")->currentText(), m_sim->portName(),
                              WaitMs);
    if (lteRecord)
        clickBox("radioButton");
    loadDatabase(validFile ? m_database : m_notDatabase);
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QString()), WaitMs);
    scan(number);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WaitMs);
    QList<QByteArray> sent = m_sim->commands();
    for (QByteArray &c : sent) {
        if (c.startsWith("AT+MQTT="))
            c = "SET";
    }
    QCOMPARE(sent, commands);
    QCOMPARE(status(), shown);
    const bool set = commands.contains("SET");
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), set ? 1 : 0);
    if (set)
        QCOMPARE(m_sim->profile("MQTT"), storedValues(databaseRow(number)));
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(set ? QString() : number), WaitMs);
    QVERIFY(!QFile::exists(lteFile()));
}

void TestHarrowgateWindow::scanNotSet_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("lteRecord");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("shown");
    QTest::newRow("unknown number")
        << "HG99999" << false << false << QString::fromUtf8("设备号HG99999不在数据库中");
    QTest::newRow("unknown number, 4G record")
        << "HG99999" << true << false << QString::fromUtf8("设备号HG99999不在数据库中");
    QTest::newRow("row without client id")
        << "HGNOID" << false << false << QString::fromUtf8("数据库列clientid为空，未设置");
    QTest::newRow("row without client id, 4G record")
        << "HGNOID" << true << false << QString::fromUtf8("数据库列clientid为空，未设置");
    QTest::newRow("database locked by a writer")
        << deviceNumber(1) << false << true << QString::fromUtf8("数据库正忙，请稍后重试");
    QTest::newRow("database locked by a writer, 4G record")
        << deviceNumber(1) << true << true << QString::fromUtf8("数据库正忙，请稍后重试");
}

// After a speaker was set, a scan that cannot be set: the window answers at
// once, the red status says why, nothing reaches the speaker (not even the
// identity query), the greyed fields no longer show the last speaker's
// profile, and the number waits selected for the next scan, which goes
// through.
void TestHarrowgateWindow::scanNotSet()
{
    QFETCH(QString, number);
    QFETCH(bool, lteRecord);
    QFETCH(bool, locked);
    QFETCH(QString, shown);
    // A copy the writer may lock.
    const QString db = QStringLiteral("profiles.db");
    QVERIFY(QFile::copy(m_gappedDatabase, db));
    plug(m_sim, QStringLiteral("lte-19d1"));
    makeWindow();
    QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>("cboxPortName")->currentText(), m_sim->portName(),
                              WaitMs);
    if (lteRecord)
        clickBox("radioButton");
    loadDatabase(QDir::current().absoluteFilePath(db));
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QString()), WaitMs);
    scan(deviceNumber(0));
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WaitMs);
    QCOMPARE(status(), QString::fromUtf8("设置成功"));
    QCOMPARE(edit("__mqttserver")->text(), databaseRow(deviceNumber(0)).at(1));
    const QList<QByteArray> sent = m_sim->commands();
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QString()), WaitMs);

    std::unique_ptr<DatabaseLock> lock;
    if (locked) {
        lock = std::make_unique<DatabaseLock>(db);
        QVERIFY(lock->isLocked());
    }
    QElapsedTimer timer;
    timer.start();
    scan(number);
    QVERIFY2(timer.elapsed() < ResponsiveMs, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(idle());
    QCOMPARE(status(), shown);
    QCOMPARE(statusStyle(), QLatin1String(Red));
    QCOMPARE(m_sim->commands(), sent);
    for (const char *name : ProfileFields) {
        if (QByteArray(name) != "__mqttclientid")
            QVERIFY2(edit(name)->text().isEmpty(), name);
    }
    QVERIFY(buttonsEnabled(true));
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(number), WaitMs);
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 1);

    // The writer done, the operator scans again.
    lock.reset();
    scan(deviceNumber(1));
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WaitMs);
    QCOMPARE(status(), QString::fromUtf8("设置成功"));
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 2);
    QCOMPARE(m_sim->profile("MQTT"), storedValues(databaseRow(deviceNumber(1))));
}

// "查询数据库" fills the fields from the row of the number in the client-id
// field; an unknown number is named in red, and the fields the database
// fills are emptied.
void TestHarrowgateWindow::queryDatabase()
{
    makeWindow();
    loadDatabase(m_database);
    QTest::keyClicks(edit("__mqttclientid"), deviceNumber(5));
    QTest::mouseClick(child<QPushButton>("loadcsv_2"), Qt::LeftButton);
    const QStringList row = databaseRow(deviceNumber(5));
    QCOMPARE(row.size(), 11);
    QStringList shown;
    for (const char *name : ProfileFields)
        shown << edit(name)->text();
    QCOMPARE(shown, row.mid(1, 9));

    edit("__mqttclientid")->selectAll();
    QTest::keyClicks(edit("__mqttclientid"), QStringLiteral("HG99999"));
    QTest::mouseClick(child<QPushButton>("loadcsv_2"), Qt::LeftButton);
    QStringList after;
    for (const char *name : ProfileFields)
        after << edit(name)->text();
    QStringList empty;
    for (const char *name : ProfileFields)
        empty << (QByteArray(name) == "__mqttclientid" ? QStringLiteral("HG99999") : QString());
    QCOMPARE(after, empty);
    QCOMPARE(status(), QString::fromUtf8("设备号HG99999不在数据库中"));
    QCOMPARE(statusStyle(), QLatin1String(Red));
}

// The speaker pulled while its set is on its way: the set is not counted
// and writes no record, the window comes back for the next speaker, whose
// scan goes through.
void TestHarrowgateWindow::unplugDuringSet()
{
    makeWindow();
    clickBox("radioButton");
    loadDatabase(m_database);
    plug(m_sim, QStringLiteral("lte-19d1"));
    m_sim->setReplyDelay(300);
    connect(m_sim, &SpeakerSim::commandReceived, this, [this](const QByteArray &command) {
        if (command.startsWith("AT+MQTT="))
            QTimer::singleShot(0, m_sim, &SpeakerSim::unplug);
    });
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QString()), WaitMs);
    scan(deviceNumber(1));
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WaitMs);
    QCOMPARE(status(), QString::fromUtf8("无响应"));
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 0);
    QVERIFY(!QFile::exists(lteFile()));
    QVERIFY(buttonsEnabled(true));

    SpeakerSim next;
    plug(&next, QStringLiteral("lte-19d1"));
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QString()), WaitMs);
    scan(deviceNumber(2));
    QTRY_COMPARE_WITH_TIMEOUT(child<QLCDNumber>("lcdNumber")->intValue(), 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WaitMs);
    QCOMPARE(next.profile("MQTT"), storedValues(databaseRow(deviceNumber(2))));
    QCOMPARE(QString::fromUtf8(readFile(lteFile())).count(QLatin1Char('\n')), 2);
}

void TestHarrowgateWindow::twentySpeakers_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("box");
    QTest::newRow("4G") << "lte-19d1"
                        << "radioButton";
    QTest::newRow("WiFi") << "u1"
                          << "radioButton_W";
}

// From a database fenwright wrote: twenty speakers in a row, each plugged
// in, its number scanned into the client-id field with Enter, unplugged.
// Each speaker holds its own row (the speaker keeps a profile only when the
// check code is right); the record file has the header once and a line per
// speaker with that speaker's identity.
void TestHarrowgateWindow::twentySpeakers()
{
    QFETCH(QString, model);
    QFETCH(QString, box);
    const bool lte = model.startsWith(QLatin1String("lte"));
    makeWindow();
    clickBox(qPrintable(box));
    loadDatabase(m_database);

    std::vector<std::unique_ptr<SpeakerSim>> speakers;
    for (int i = 0; i < Speakers; ++i) {
        speakers.push_back(std::make_unique<SpeakerSim>());
        SpeakerSim *sim = speakers.back().get();
        sim->setImei(withLuhnDigit(QStringLiteral("86658089%1").arg(671000 + i)));
        sim->setImsi(QStringLiteral("46001%1").arg(1000000000 + i));
        sim->setMac(QStringLiteral("1C:2B:3A:4D:5E:%1").arg(i, 2, 16, QLatin1Char('0')).toUpper());
        plug(sim, model);
        QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QString()), WaitMs);
        scan(deviceNumber(i));
        QTRY_COMPARE_WITH_TIMEOUT(child<QLCDNumber>("lcdNumber")->intValue(), i + 1, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WaitMs);
        QCOMPARE(status(), QString::fromUtf8("设置成功"));
        QVERIFY(buttonsEnabled(true));
        sim->unplug();
    }

    QString expected = QLatin1String(lte ? "^DeviceName,IMEI,ICCID,IMSI,Production time,\n"
                                         : "^DeviceName,MAC,Production time,\n");
    for (int i = 0; i < Speakers; ++i) {
        const SpeakerSim &sim = *speakers.at(i);
        const QStringList row = databaseRow(deviceNumber(i));
        QCOMPARE(sim.profile("MQTT"), storedValues(row));
        QCOMPARE(sim.commands().size(), 2);
        expected += recordPattern(lte ? QStringList{row.at(10), sim.imei(), sim.iccid(), sim.imsi()}
                                      : QStringList{row.at(10), sim.mac()});
    }
    const QString text = QString::fromUtf8(readFile(lte ? lteFile() : wifiFile()));
    QVERIFY2(QRegularExpression(expected + QStringLiteral("$")).match(text).hasMatch(),
             qPrintable(text));
    QVERIFY(!QFile::exists(lte ? wifiFile() : lteFile()));
    QCOMPARE(m_window->session()->confirmedSets(), Speakers);
}

// The check box keeps its state in the working directory's INI file from
// one run to the next; it is not on the Tab walk and clicking it leaves the
// scanner's field focused.
void TestHarrowgateWindow::verifyBoxRemembered()
{
    makeWindow();
    loadDatabase(m_database);
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QString()), WaitMs);
    QVERIFY(!child<QCheckBox>("verifyafterwrite")->isChecked());
    QVERIFY(!m_window->session()->verifyAfterWrite());
    clickBox("verifyafterwrite");
    QVERIFY(child<QCheckBox>("verifyafterwrite")->isChecked());
    QVERIFY(m_window->session()->verifyAfterWrite());
    QVERIFY(readyForScan(QString()));
    QVERIFY(QFile::exists(QStringLiteral("harrowgate.ini")));

    for (bool expected : {true, false}) {
        delete m_window;
        m_window = nullptr;
        makeWindow();
        QCOMPARE(child<QCheckBox>("verifyafterwrite")->isChecked(), expected);
        QCOMPARE(m_window->session()->verifyAfterWrite(), expected);
        clickBox("verifyafterwrite");
    }
}

void TestHarrowgateWindow::databaseVerify_data()
{
    QTest::addColumn<int>("altered");
    QTest::addColumn<QString>("shown");
    QTest::newRow("good speaker") << 0 << QString::fromUtf8("设置成功");
    QTest::newRow("protocol type altered")
        << 1 << QString::fromUtf8("回读校验失败：Protocoltype与写入的不一致");
}

// Database mode with the 4G record honours the box: the scanned number's
// row is set and read back; only a speaker that holds it is counted and
// recorded, and the next number can be scanned either way.
void TestHarrowgateWindow::databaseVerify()
{
    QFETCH(int, altered);
    QFETCH(QString, shown);
    plug(m_sim, QStringLiteral("lte-19d1"));
    makeWindow();
    QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>("cboxPortName")->currentText(), m_sim->portName(),
                              WaitMs);
    clickBox("radioButton");
    clickBox("verifyafterwrite");
    loadDatabase(m_database);
    m_sim->setAlteredStores(altered);
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QString()), WaitMs);
    scan(deviceNumber(4));
    QTRY_VERIFY_WITH_TIMEOUT(idle(), WaitMs);
    QCOMPARE(m_sim->commands().size(), 3);
    QCOMPARE(m_sim->commands().first(), QByteArray("AT+INFO\r\n"));
    QVERIFY(m_sim->commands().at(1).startsWith("AT+MQTT="));
    QCOMPARE(m_sim->commands().last(), QByteArray("AT+MQTT\r\n"));
    QCOMPARE(status(), shown);
    QCOMPARE(statusStyle(), QLatin1String(altered ? Red : Green));
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), altered ? 0 : 1);
    QCOMPARE(QFile::exists(lteFile()), !altered);
    QTRY_VERIFY_WITH_TIMEOUT(readyForScan(QString()), WaitMs);
}

QTEST_MAIN(TestHarrowgateWindow)
#include "tst_harrowgatewindow.moc"
