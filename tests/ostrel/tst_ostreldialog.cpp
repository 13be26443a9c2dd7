// The updater window offscreen, driven by mouse clicks, against simulated
// speakers that plug in through the port registry: the port list, the modes,
// the settings file, a whole update and a close in the middle of one.
#include "../common/shortdevicechanges.h"
#include "devicevalue.h"
#include "imagefiles.h"
#include "mpthread.h"
#include "ostrelwindow.h"
#include "portplatform.h"
#include "speakersim.h"
#include "xmodemreceiver.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 10000;
// A 1 MiB image through the window; the receiver's first "C" may take its
// request interval.
constexpr int TransferWaitMs = 120000;
constexpr int MiB = 1024 * 1024;

QStringList items(QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

const QStringList ThreeModes{QStringLiteral("音频更换"), QStringLiteral("设备查询"),
                             QStringLiteral("固件升级")};
const QStringList TwoModes{QStringLiteral("音频更换"), QStringLiteral("设备查询")};
const QString Red = QStringLiteral("color: rgb(255, 0, 0);");
const QString Green = QStringLiteral("color: rgb(0, 255, 0);");

} // namespace

class TestOstrelDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsWithoutSpeaker();
    void valueTypeFillsItsField_data();
    void valueTypeFillsItsField();
    void portListFollowsReplug();
    void choiceKeptWhileItsPortIsThere();
    void wifiSpeakerIsNotListed();
    void chosenPathSurvivesRestart_data();
    void chosenPathSurvivesRestart();
    void handEditedSettings_data();
    void handEditedSettings();
    void handEditedChinesePathIsSent();
    void choiceKeepsTheOtherHandEditedPath();
    void unsavedChoiceIsSaid_data();
    void unsavedChoiceIsSaid();
    void audioImageThroughTheWindow();
    void jobEndings_data();
    void jobEndings();
    void imageNotTaken_data();
    void imageNotTaken();
    void imageRefusedBeforeThePort_data();
    void imageRefusedBeforeThePort();
    void closingMidTransfer();

private:
    Dialog *openWindow();
    template <class T> T *child(const char *name)
    {
        T *w = m_window->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    bool controlsEnabled()
    {
        return child<QPushButton>("burn")->isEnabled() && child<QComboBox>("speed")->isEnabled() &&
               child<QComboBox>("setting_port")->isEnabled();
    }
    bool jobOver() { return controlsEnabled() && !m_window->worker()->portOpen(); }
    // Runs the event loop (not QTRY's 10 ms steps: the simulated speaker on
    // this thread answers each block at once) until done() holds.
    template <class Done> bool runUntil(Done done, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && !timer.hasExpired(ms))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done();
    }
    void clickStart() { QTest::mouseClick(child<QPushButton>("burn"), Qt::LeftButton); }
    QString status() { return child<QLabel>("status")->text(); }
    QString log() { return child<QPlainTextEdit>("debug_box")->toPlainText(); }
    // Answers the next file-open dialog with path typed into its name field,
    // or cancels it when path is empty; the timer goes once it is answered.
    QPointer<QTimer> answerFileDialog(const QString &path);
    // Chooses path with the chooser button on the configuration page.
    void choose(const char *button, const QString &path);

    QTemporaryDir *m_workDir = nullptr;
    QString m_previousDir;
    std::unique_ptr<SpeakerSim> m_sim;
    Dialog *m_window = nullptr;
};

void TestOstrelDialog::initTestCase()
{
    ShortDeviceChanges::apply();
}

void TestOstrelDialog::init()
{
    m_workDir = new QTemporaryDir;
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_workDir->path()));
    m_sim = std::make_unique<SpeakerSim>();
    m_sim->setDeviceNumber(QStringLiteral("SN42"));
    m_sim->setImei(QStringLiteral("861234567890123"));
    m_sim->setIccid(QStringLiteral("89860012345678901234"));
    m_sim->setFirmwareVersion(QStringLiteral("V1.2"));
}

void TestOstrelDialog::cleanup()
{
    delete m_window;
    m_window = nullptr;
    m_sim.reset();
    QDir::setCurrent(m_previousDir);
    delete m_workDir;
}

Dialog *TestOstrelDialog::openWindow()
{
    m_window = new Dialog;
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        qFatal("window not exposed");
    return m_window;
}

QPointer<QTimer> TestOstrelDialog::answerFileDialog(const QString &path)
{
    // The file dialog is modal: answered from the event loop it runs, again
    // until it has gone.
    QPointer<QTimer> poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            if (QThread::currentThread()->loopLevel() == 0)
                poll->deleteLater(); // answered, and its loop has ended
            return;
        }
        // Closed before its own event loop runs, the dialog would leave
        // exec() waiting for ever.
        if (QThread::currentThread()->loopLevel() < 1)
            return;
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed into its file name field, as an operator would.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return;
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, path);
        QTest::keyClick(name, Qt::Key_Return);
    });
    poll->start(20);
    return poll;
}

void TestOstrelDialog::choose(const char *button, const QString &path)
{
    child<QTabWidget>("tabWidget")->setCurrentIndex(1);
    QPointer<QTimer> poll = answerFileDialog(path);
    QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(poll.isNull(), WaitMs);
    child<QTabWidget>("tabWidget")->setCurrentIndex(0);
}

void TestOstrelDialog::startsWithoutSpeaker()
{
    openWindow();
    QCOMPARE(m_window->size(), QSize(732, 476));
    // The title literal and the build date, its day in two places.
    QVERIFY2(QRegularExpression(QStringLiteral("^Ostrel V1\\.15 [A-Z][a-z]{2} [ 1-3][0-9] \\d{4}$"))
                 .match(m_window->windowTitle())
                 .hasMatch(),
             qPrintable(m_window->windowTitle()));
    QCOMPARE(child<QTabWidget>("tabWidget")->currentWidget()->objectName(),
             QStringLiteral("k5k6_burn"));
    QCOMPARE(status(), QStringLiteral("就绪"));
    QCOMPARE(child<QLabel>("status")->styleSheet(), Green);
    QCOMPARE(child<QComboBox>("setting_port")->count(), 0);
    QCOMPARE(items(child<QComboBox>("speed")), ThreeModes);
    QCOMPARE(child<QLabel>("label_2")->text(), QStringLiteral("MAC 地址："));

    clickStart();
    QCOMPARE(status(), QStringLiteral("串口打开失败"));
    QCOMPARE(child<QLabel>("status")->styleSheet(), Red);
    QVERIFY(controlsEnabled());
    QVERIFY(!m_window->worker()->portOpen());
}

void TestOstrelDialog::valueTypeFillsItsField_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("field");

    QTest::newRow("0: MAC or IMEI") << 0 << "ap_mac";
    QTest::newRow("1: device version") << 1 << "sta_mac";
    QTest::newRow("2: audio version or ICCID") << 2 << "v_version";
    QTest::newRow("3: device number") << 3 << "deviceSN";
    QTest::newRow("any other: device number") << 7 << "deviceSN";
}

void TestOstrelDialog::valueTypeFillsItsField()
{
    QFETCH(int, type);
    QFETCH(QString, field);

    openWindow();
    // Every value's field is in the form.
    for (const DeviceValueRow &row : DeviceValues::Rows)
        QVERIFY2(m_window->findChild<QLineEdit *>(QLatin1String(row.fieldName)), row.fieldName);
    m_window->ui_set_mac_text(QStringLiteral("value"), quint8(type));
    for (const char *name : {"ap_mac", "sta_mac", "v_version", "deviceSN"}) {
        const QString text = child<QLineEdit>(name)->text();
        QCOMPARE(text, QLatin1String(name) == field ? QStringLiteral("value") : QString());
    }
}

void TestOstrelDialog::portListFollowsReplug()
{
    openWindow();
    auto *platform = m_window->findChild<PortPlatform *>();
    QVERIFY(platform);
    QSignalSpy changes(platform, &PortPlatform::deviceChanged);

    QVERIFY2(m_sim->plugIn(QStringLiteral("lte-19d1")), qPrintable(m_sim->errorString()));
    const QString first = m_sim->portName();
    auto *ports = child<QComboBox>("setting_port");
    QTRY_COMPARE_WITH_TIMEOUT(items(ports), QStringList{first}, WaitMs);
    QCOMPARE(ports->currentIndex(), 0);
    QCOMPARE(child<QLabel>("label_2")->text(), QStringLiteral("IMEI号："));
    QCOMPARE(child<QLabel>("label_4")->text(), QStringLiteral("ICCID号："));
    QCOMPARE(items(child<QComboBox>("speed")), TwoModes);
    // The control codes of the refresh: 1024-byte blocks, 4G queries.
    QCOMPARE(m_window->worker()->deviceKind(), quint8(1));
    QCOMPARE(m_window->worker()->blockSizeSelectorSetting(), quint8(0));

    // Unplugged: its name is no longer offered (it may be another device's
    // by the time the operator clicks).
    m_sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(items(ports), QStringList(), WaitMs);
    QCOMPARE(ports->currentIndex(), -1);
    QCOMPARE(m_window->portList(), QStringList());
    clickStart();
    QCOMPARE(status(), QStringLiteral("串口打开失败"));

    // Plugged again, now under another name: listed under that name. A
    // terminal that comes under the freed name is held aside, so the
    // speaker comes back on another one (other programs take and free
    // terminals meanwhile: the freed one need not be the next).
    std::vector<std::unique_ptr<SpeakerSim>> held;
    auto coming = std::make_unique<SpeakerSim>();
    QVERIFY(coming->start());
    while (coming->portName() == first) {
        held.push_back(std::move(coming));
        coming = std::make_unique<SpeakerSim>();
        QVERIFY(coming->start());
    }
    SpeakerSim &second = *coming;
    second.setFirmwareVersion(QStringLiteral("V1.2"));
    QVERIFY2(second.plugIn(QStringLiteral("lte-19d1")), qPrintable(second.errorString()));
    QVERIFY(second.portName() != first);
    QTRY_COMPARE_WITH_TIMEOUT(items(ports), QStringList{second.portName()}, WaitMs);
    QCOMPARE(ports->currentIndex(), 0);
    QCOMPARE(m_window->portList(), QStringList{second.portName()});
    // What a found 4G speaker set stays.
    QCOMPARE(items(child<QComboBox>("speed")), TwoModes);
    QCOMPARE(child<QLabel>("label_2")->text(), QStringLiteral("IMEI号："));

    // And the job goes to the speaker under its new name.
    child<QComboBox>("speed")->setCurrentText(QStringLiteral("设备查询"));
    clickStart();
    QVERIFY(runUntil([&] { return status() == QStringLiteral("设备信息获取成功") && jobOver(); },
                     WaitMs));
    QCOMPARE(second.commands().value(0), QByteArray("AT+INFO\r\n"));
}

void TestOstrelDialog::choiceKeptWhileItsPortIsThere()
{
    QVERIFY2(m_sim->plugIn(QStringLiteral("lte-19d1")), qPrintable(m_sim->errorString()));
    SpeakerSim chosen;
    QVERIFY2(chosen.plugIn(QStringLiteral("lte-19d1")), qPrintable(chosen.errorString()));
    openWindow();
    auto *ports = child<QComboBox>("setting_port");
    QTRY_COMPARE_WITH_TIMEOUT(ports->count(), 2, WaitMs);

    // The operator picks the other speaker's port with the keyboard.
    ports->setFocus();
    const int other = 1 - ports->currentIndex();
    QTest::keyClick(ports, other == 1 ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(ports->currentIndex(), other);
    const QString choice = ports->currentText();
    SpeakerSim *first = choice == chosen.portName() ? m_sim.get() : &chosen;
    SpeakerSim *picked = choice == chosen.portName() ? &chosen : m_sim.get();

    // A third speaker arrives, then the first goes: the choice stays.
    SpeakerSim third;
    QVERIFY2(third.plugIn(QStringLiteral("lte-19d1")), qPrintable(third.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(ports->count(), 3, WaitMs);
    QCOMPARE(ports->currentText(), choice);
    first->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(ports->count(), 2, WaitMs);
    QVERIFY(!items(ports).contains(first->portName()));
    QCOMPARE(ports->currentText(), choice);

    // The chosen one goes: the first port left is offered.
    picked->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(items(ports), QStringList{third.portName()}, WaitMs);
    QCOMPARE(ports->currentIndex(), 0);
}

void TestOstrelDialog::wifiSpeakerIsNotListed()
{
    // Found by its USB identity only, which the window's scan does not use.
    QVERIFY2(m_sim->plugIn(QStringLiteral("u1")), qPrintable(m_sim->errorString()));
    openWindow();
    QCOMPARE(child<QComboBox>("setting_port")->count(), 0);
    QCOMPARE(items(child<QComboBox>("speed")), ThreeModes);
    QCOMPARE(m_window->worker()->deviceKind(), quint8(0));
}

void TestOstrelDialog::chosenPathSurvivesRestart_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::newRow("firmware") << "choose_fw"
                              << "path_fw"
                              << "fw.img_path";
    QTest::newRow("audio") << "choose_fs"
                           << "path_fs"
                           << "fs.img_path";
}

void TestOstrelDialog::chosenPathSurvivesRestart()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, key);

    const QString image = QDir::current().absoluteFilePath(QStringLiteral("image.bin"));
    QVERIFY(writeFile(image, "abc"));
    openWindow();
    child<QTabWidget>("tabWidget")->setCurrentIndex(1);

    auto *chooser = m_window->findChild<QPushButton *>(button);
    QVERIFY(chooser);
    QPointer<QTimer> poll = answerFileDialog(QString());
    QTest::mouseClick(chooser, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(poll.isNull(), WaitMs);
    QCOMPARE(m_window->findChild<QLineEdit *>(field)->text(), QString());
    QVERIFY(!QFile::exists(QStringLiteral("config.ini")));

    poll = answerFileDialog(image);
    QTest::mouseClick(chooser, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(poll.isNull(), WaitMs);
    QCOMPARE(m_window->findChild<QLineEdit *>(field)->text(), image);

    delete m_window;
    m_window = nullptr;
    QSettings stored(QStringLiteral("config.ini"), QSettings::IniFormat);
    QCOMPARE(stored.childKeys(), QStringList{key});
    QCOMPARE(stored.value(key).toString(), image);

    openWindow();
    QCOMPARE(m_window->findChild<QLineEdit *>(field)->text(), image);
}

void TestOstrelDialog::handEditedSettings_data()
{
    QTest::addColumn<QByteArray>("file"); // config.ini's bytes
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("audio");

    const QString windows = QStringLiteral("C:\\images\\audio.bin");
    const QString chinese = QStringLiteral("D:/固件/音频 文件.bin");
    // As a person types them.
    QTest::newRow("Windows path") << QByteArray("fw.img_path=C:\\images\\audio.bin\n") << windows
                                  << QString();
    QTest::newRow("UTF-8 path") << QByteArray("[General]\nfs.img_path=") + chinese.toUtf8() + "\n"
                                << QString() << chinese;
    QTest::newRow("both, CR LF, spaces around =, byte order mark")
        << QByteArray("\xEF\xBB\xBF[General]\r\nfw.img_path = C:\\images\\audio.bin\r\n"
                      "fs.img_path = ") +
               chinese.toUtf8() + "\r\n"
        << windows << chinese;
    QTest::newRow("quoted Windows path with a comma")
        << QByteArray("fw.img_path=\"C:\\new\\a,b.bin\"\n") << QStringLiteral("C:\\new\\a,b.bin")
        << QString();
    // Escapes that would make control characters are a path's backslashes.
    QTest::newRow("backslash before n, a and x")
        << QByteArray("fw.img_path=C:\\new\\app\\x1.bin\n")
        << QStringLiteral("C:\\new\\app\\x1.bin") << QString();
    // As QSettings writes them (and earlier versions did).
    QTest::newRow("QSettings' own escapes")
        << QByteArray("[General]\nfw.img_path=C:\\\\images\\\\audio.bin\n"
                      "fs.img_path=D:/\\x56fa\\x4ef6/\\x97f3\\x9891 \\x6587\\x4ef6.bin\n")
        << windows << chinese;
    QTest::newRow("another section's keys are not the paths")
        << QByteArray("[Other]\nfw.img_path=C:/other.bin\n") << QString() << QString();
}

// config.ini edited by hand is read as the person meant it.
void TestOstrelDialog::handEditedSettings()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, firmware);
    QFETCH(QString, audio);

    QVERIFY(writeFile(QStringLiteral("config.ini"), file));
    openWindow();
    QCOMPARE(child<QLineEdit>("path_fw")->text(), firmware);
    QCOMPARE(child<QLineEdit>("path_fs")->text(), audio);
}

// The file behind a hand-typed UTF-8 path is found and sent.
void TestOstrelDialog::handEditedChinesePathIsSent()
{
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("固件 目录"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/音频.bin");
    const QByteArray image = randomImage(5000, 21);
    QVERIFY(writeFile(path, image));
    QVERIFY(writeFile(QStringLiteral("config.ini"),
                      QByteArray("[General]\r\nfs.img_path=") + path.toUtf8() + "\r\n"));
    QVERIFY2(m_sim->plugIn(QStringLiteral("lte-19d1")), qPrintable(m_sim->errorString()));
    QSignalSpy received(m_sim.get(), &SpeakerSim::imageReceived);
    openWindow();
    QCOMPARE(child<QLineEdit>("path_fs")->text(), path);

    clickStart();
    QVERIFY(runUntil([&] { return received.count() == 1 && jobOver(); }, TransferWaitMs));
    QCOMPARE(status(), QStringLiteral("下载成功"));
    QVERIFY(received.at(0).at(0).toByteArray() == padded(image, 1024));
    QVERIFY(!log().contains(QStringLiteral("firmware not found!")));
}

// Choosing one file writes the settings file again in QSettings' own form,
// which earlier versions read: the other, hand-typed path with it, as meant.
void TestOstrelDialog::choiceKeepsTheOtherHandEditedPath()
{
    const QString audio = QStringLiteral("C:\\声音\\audio.bin");
    QVERIFY(writeFile(QStringLiteral("config.ini"),
                      QByteArray("fs.img_path=") + audio.toUtf8() + "\n"));
    const QString firmware = QDir::current().absoluteFilePath(QStringLiteral("firmware.bin"));
    QVERIFY(writeFile(firmware, "abc"));
    openWindow();
    QCOMPARE(child<QLineEdit>("path_fs")->text(), audio);

    choose("choose_fw", firmware);
    QCOMPARE(child<QLineEdit>("path_fw")->text(), firmware);
    QCOMPARE(status(), QStringLiteral("就绪"));

    // What an earlier version reads.
    QSettings stored(QStringLiteral("config.ini"), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("fw.img_path")).toString(), firmware);
    QCOMPARE(stored.value(QStringLiteral("fs.img_path")).toString(), audio);
    delete m_window;
    m_window = nullptr;
    openWindow();
    QCOMPARE(child<QLineEdit>("path_fw")->text(), firmware);
    QCOMPARE(child<QLineEdit>("path_fs")->text(), audio);
}

void TestOstrelDialog::unsavedChoiceIsSaid_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("config.ini is a directory") << "directory";
    QTest::newRow("read-only config.ini") << "read-only file";
    QTest::newRow("read-only working directory") << "read-only directory";
}

// A choice that cannot be stored works until the window closes, and the
// window says that it was not saved.
void TestOstrelDialog::unsavedChoiceIsSaid()
{
    QFETCH(QString, obstacle);

    const QString image = QDir::current().absoluteFilePath(QStringLiteral("audio.bin"));
    QVERIFY(writeFile(image, "abc"));
    if (obstacle != QLatin1String("directory") && ::geteuid() == 0)
        QSKIP("root writes read-only files and directories");
    if (obstacle == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(QStringLiteral("config.ini")));
    } else if (obstacle == QLatin1String("read-only file")) {
        QVERIFY(writeFile(QStringLiteral("config.ini"), "[General]\n"));
        QVERIFY(QFile::setPermissions(QStringLiteral("config.ini"), QFile::ReadOwner));
    } else {
        QVERIFY(QFile::setPermissions(QDir::currentPath(), QFile::ReadOwner | QFile::ExeOwner));
    }
    openWindow();
    choose("choose_fs", image);
    QFile::setPermissions(QDir::currentPath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(child<QLineEdit>("path_fs")->text(), image);
    QCOMPARE(status(), QStringLiteral("配置保存失败"));
    QCOMPARE(child<QLabel>("status")->styleSheet(), Red);
    QVERIFY(log().contains(QStringLiteral("config.ini cannot be written")));
}

void TestOstrelDialog::audioImageThroughTheWindow()
{
    const QByteArray image = randomImage(MiB, 5);
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("audio.bin"));
    QVERIFY(writeFile(path, image));
    {
        QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("fs.img_path"), path);
    }
    QVERIFY2(m_sim->plugIn(QStringLiteral("lte-19d1")), qPrintable(m_sim->errorString()));
    QSignalSpy received(m_sim.get(), &SpeakerSim::imageReceived);
    openWindow();
    QCOMPARE(child<QLineEdit>("path_fs")->text(), path);
    QCOMPARE(child<QComboBox>("setting_port")->currentText(), m_sim->portName());
    QCOMPARE(child<QComboBox>("speed")->currentText(), QStringLiteral("音频更换"));
    child<QLineEdit>("ap_mac")->setText(QStringLiteral("old"));

    clickStart();
    QVERIFY(!child<QPushButton>("burn")->isEnabled());
    QCOMPARE(child<QLineEdit>("ap_mac")->text(), QString());
    QVERIFY(runUntil([&] { return received.count() == 1 && jobOver(); }, TransferWaitMs));

    QCOMPARE(received.at(0).at(1).toBool(), false); // audio
    QVERIFY(received.at(0).at(0).toByteArray() == padded(image, 1024));
    QCOMPARE(status(), QStringLiteral("下载成功"));
    QCOMPARE(child<QLabel>("status")->styleSheet(), Green);
    auto *bar = child<QProgressBar>("xmodem_progress");
    QCOMPARE(bar->maximum(), 1);
    QCOMPARE(bar->value(), 1);
    QCOMPARE(child<QLineEdit>("deviceSN")->text(), QStringLiteral("SN42"));
    QCOMPARE(child<QLineEdit>("ap_mac")->text(), QStringLiteral("861234567890123"));
    QCOMPARE(child<QLineEdit>("sta_mac")->text(), QStringLiteral("V1.2"));
    QCOMPARE(m_sim->commands(),
             (QList<QByteArray>{"AT+INFO\r\n", "AT+LVER\r\n", "AT+XUPDATE\r\n"}));
    QVERIFY(log().contains(QStringLiteral("xmodem transfer OK\nclose serial port")));
}

void TestOstrelDialog::jobEndings_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("lastStatus");
    QTest::addColumn<QString>("lastStyle");

    QTest::newRow("query") << "设备查询" << false << "设备信息获取成功" << Green;
    QTest::newRow("no answer") << "设备查询" << true << "设备信息获取失败" << Red;
    // No audio path chosen: the update fails before any command.
    QTest::newRow("audio without a path") << "音频更换" << false << "下载失败" << Red;
}

void TestOstrelDialog::jobEndings()
{
    QFETCH(QString, mode);
    QFETCH(bool, silent);
    QFETCH(QString, lastStatus);
    QFETCH(QString, lastStyle);

    QVERIFY2(m_sim->plugIn(QStringLiteral("lte-19d1")), qPrintable(m_sim->errorString()));
    if (silent)
        m_sim->setFault(SpeakerSim::Fault::Silent);
    openWindow();
    child<QComboBox>("speed")->setCurrentText(mode);
    // Not cleared by a job: only the query's answer replaces it.
    child<QLineEdit>("deviceSN")->setText(QStringLiteral("kept"));

    clickStart();
    QVERIFY(runUntil([&] { return status() == lastStatus && jobOver(); }, WaitMs * 3));
    QCOMPARE(child<QLabel>("status")->styleSheet(), lastStyle);
    auto *bar = child<QProgressBar>("xmodem_progress");
    QCOMPARE(bar->maximum(), 1);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(child<QLineEdit>("deviceSN")->text(),
             silent ? QStringLiteral("kept") : QStringLiteral("SN42"));
    QVERIFY(!m_sim->commands().contains("AT+XUPDATE\r\n"));
    QVERIFY(log().endsWith(QStringLiteral("close serial port")));
}

void TestOstrelDialog::imageNotTaken_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("fault"); // "cancel-block N", "cancel-eot" or none
    QTest::addColumn<QString>("lastStatus");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QList<QByteArray>>("commands");

    const QList<QByteArray> update{"AT+INFO\r\n", "AT+LVER\r\n", "AT+XUPDATE\r\n"};
    const QString refused = QStringLiteral("speaker refused the image (CAN): nothing stored");
    // The speaker has every block and then refuses the image.
    QTest::newRow("CAN in answer to EOT") << 5000 << "cancel-eot"
                                          << "下载失败" << refused << update;
    QTest::newRow("CAN at block 3") << 5000 << "cancel-block 3"
                                    << "下载失败" << refused << update;
    // Refused before the port is opened: the speaker hears nothing at all.
    QTest::newRow("empty image") << 0 << QString() << "软件文件为空"
                                 << "firmware img is empty (0 bytes), not sent."
                                 << QList<QByteArray>{};
}

// An image the speaker does not hold is never "下载成功" nor a full bar.
void TestOstrelDialog::imageNotTaken()
{
    QFETCH(int, size);
    QFETCH(QString, fault);
    QFETCH(QString, lastStatus);
    QFETCH(QString, logLine);
    QFETCH(QList<QByteArray>, commands);

    const QString path = QDir::current().absoluteFilePath(QStringLiteral("audio.bin"));
    QVERIFY(writeFile(path, randomImage(size, 13)));
    {
        QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("fs.img_path"), path);
    }
    QVERIFY2(m_sim->plugIn(QStringLiteral("lte-19d1")), qPrintable(m_sim->errorString()));
    if (fault == QLatin1String("cancel-eot"))
        m_sim->xmodem()->setCancelAtEot(true);
    else if (fault.startsWith(QLatin1String("cancel-block ")))
        m_sim->xmodem()->setCancelAtBlock(fault.section(QLatin1Char(' '), 1).toInt());
    QSignalSpy received(m_sim.get(), &SpeakerSim::imageReceived);
    openWindow();
    QCOMPARE(child<QComboBox>("speed")->currentText(), QStringLiteral("音频更换"));

    clickStart();
    QVERIFY(runUntil([&] { return status() == lastStatus && jobOver(); }, TransferWaitMs));
    QCOMPARE(child<QLabel>("status")->styleSheet(), Red);
    QVERIFY2(log().contains(logLine), qPrintable(log()));
    QVERIFY(!log().contains(QStringLiteral("xmodem transfer OK")));
    // Not the full bar of a success.
    auto *bar = child<QProgressBar>("xmodem_progress");
    QVERIFY(bar->value() < bar->maximum());
    QCOMPARE(m_sim->commands(), commands);
    QCOMPARE(received.count(), 0);
    QVERIFY(m_sim->lastImage().isEmpty());
}

void TestOstrelDialog::imageRefusedBeforeThePort_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("lastStatus");
    QTest::addColumn<QString>("logLine");

    // Opening a FIFO blocks until something writes into it: the window
    // would hang in it, the worker for ever.
    QTest::newRow("FIFO") << "fifo"
                          << "软件不是普通文件"
                          << "firmware img is not a regular file, not sent.";
    QTest::newRow("directory") << "directory"
                               << "软件不是普通文件"
                               << "firmware img is not a regular file, not sent.";
    // Over 2 GiB: more than a byte array holds; it read as 0 bytes.
    QTest::newRow("over 2 GiB") << "huge"
                                << "软件文件过大"
                                << "firmware img is too large (2147483649 bytes), not sent.";
}

void TestOstrelDialog::imageRefusedBeforeThePort()
{
    QFETCH(QString, kind);
    QFETCH(QString, lastStatus);
    QFETCH(QString, logLine);

    const QString path = QDir::current().absoluteFilePath(QStringLiteral("audio.bin"));
    if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path));
    } else {
        // Sparse: no disk space used.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(2) * 1024 * 1024 * 1024 + 1));
    }
    {
        QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("fs.img_path"), path);
    }
    QVERIFY2(m_sim->plugIn(QStringLiteral("lte-19d1")), qPrintable(m_sim->errorString()));
    openWindow();
    QCOMPARE(child<QComboBox>("speed")->currentText(), QStringLiteral("音频更换"));

    clickStart();
    if (kind == QLatin1String("huge"))
        QVERIFY(QFile::remove(path));
    QCOMPARE(status(), lastStatus);
    QCOMPARE(child<QLabel>("status")->styleSheet(), Red);
    QVERIFY2(log().endsWith(logLine), qPrintable(log()));
    // Nothing was started: the controls stay, the port stays closed and
    // the speaker hears nothing.
    QVERIFY(controlsEnabled());
    QVERIFY(!m_window->worker()->portOpen());
    QVERIFY(!m_window->worker()->jobPending());
    QVERIFY(m_sim->commands().isEmpty());
    // And the window closes at once.
    QVERIFY(m_window->close());
}

void TestOstrelDialog::closingMidTransfer()
{
    const QByteArray image = randomImage(MiB, 9);
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("audio.bin"));
    QVERIFY(writeFile(path, image));
    {
        QSettings settings(QStringLiteral("config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("fs.img_path"), path);
    }
    QVERIFY2(m_sim->plugIn(QStringLiteral("lte-19d1")), qPrintable(m_sim->errorString()));
    // A real line's pace: the transfer takes minutes.
    m_sim->xmodem()->setLineRate(115200);
    QSignalSpy failed(m_sim.get(), &SpeakerSim::imageFailed);
    openWindow();
    clickStart();
    auto *bar = child<QProgressBar>("xmodem_progress");
    QVERIFY(runUntil([&] { return bar->value() > 0; }, TransferWaitMs));

    // A stray Escape neither closes the window nor stops the update.
    QTest::keyClick(m_window, Qt::Key_Escape);
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->worker()->isFinished());
    QVERIFY(!child<QPushButton>("burn")->isEnabled());

    QVERIFY(m_window->close());
    QVERIFY(m_window->isHidden());
    QVERIFY(m_window->worker()->isFinished());
    QVERIFY(!m_window->worker()->portOpen());
    // The speaker was told: CAN from the sender ends its receive mode.
    QVERIFY(runUntil([&] { return failed.count() == 1; }, WaitMs));
    QVERIFY(m_sim->lastImage().isEmpty());
}

QTEST_MAIN(TestOstrelDialog)
#include "tst_ostreldialog.moc"
