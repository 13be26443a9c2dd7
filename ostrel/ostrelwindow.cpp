#include "ostrelwindow.h"

#include "devicecommands.h"
#include "devicevalue.h"
#include "discoverypolicy.h"
#include "imagesettings.h"
#include "mpthread.h"
#include "portdiscovery.h"
#include "portplatform.h"
#include "toolwindow.h"
#include "ui_ostrelwindow.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLoggingCategory>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif

namespace {

// Silent unless enabled with QT_LOGGING_RULES="ostrel.window.debug=true".
Q_LOGGING_CATEGORY(lcWindow, "ostrel.window", QtInfoMsg)

const char TitleLiteral[] = "Ostrel V1.15 ";
const char OrganisationName[] = "Veradyne";
// A placeholder: the updater publishes nothing under a web domain.
const char OrganisationDomain[] = "veradyne.example";
const char ApplicationName[] = "Veradyne K5K6 Download Tool";
const char SettingsDirectory[] = "./";

// What the dialog hands the worker besides the two paths: where the images
// live on the speaker (hexadecimal texts, sent to no device).
const char FirmwareAddress[] = "20000";
const char FirmwareSize[] = "80000";
const char AudioAddress[] = "A0000";
const char AudioSize[] = "40000";

const char SuccessStyle[] = "color: rgb(0, 255, 0);";
const char FailureStyle[] = "color: rgb(255, 0, 0);";

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

const char Ready[] = "就绪";
const char OpenFailed[] = "串口打开失败";
const char InfoObtained[] = "设备信息获取成功";
const char InfoFailed[] = "设备信息获取失败";
const char ImeiLabel[] = "IMEI号：";
const char IccidLabel[] = "ICCID号：";
// A chosen image path that could not be stored in the settings file.
const char SettingsNotSaved[] = "配置保存失败";
const char SettingsNotSavedLog[] = "config.ini cannot be written: the chosen path is not saved.";

// The operation modes in the order the mode box lists them, each with the
// job it hands the worker.
struct Mode
{
    const char *text;
    DeviceCommands::JobType jobType;
};
const Mode Modes[] = {
    {"音频更换", DeviceCommands::AudioUpdate},
    {"设备查询", DeviceCommands::QueryOnly},
    {"固件升级", DeviceCommands::FirmwareUpdate},
};

// Modes offered once a 4G speaker has been found: no firmware upgrade.
constexpr int ModesFound4g = 2;
constexpr int ModesWithFirmware = 3;

} // namespace

Dialog::Dialog(QWidget *parent, PortPlatform *platform)
    : QDialog(parent), ui(new Ui::Dialog), m_worker(nullptr), m_discovery(nullptr)
{
    // setupUi also binds the on_<object>_clicked slots by object name.
    ui->setupUi(this);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 takes local 8-bit text for UTF-8 outside Windows already.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
#endif
    // Every mode until a 4G speaker is found.
    fill_mode_combo(ModesWithFirmware);

    QCoreApplication::setOrganizationName(QString::fromLatin1(OrganisationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(OrganisationDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationName));

    qCDebug(lcWindow) << "settings location=" << SettingsDirectory << SettingsFile;
    m_settings = std::make_unique<ImageSettings>(
        QString::fromLatin1(SettingsDirectory) + QLatin1String(SettingsFile),
        QStringList{QLatin1String(FirmwarePathKey), QLatin1String(AudioPathKey)});
    load_settings();

    setWindowTitle(ToolWindow::title(QString::fromLatin1(TitleLiteral)));
    // A title bar with the close button only (no minimise or maximise).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    set_main_info(text(Ready), true);

    m_worker = new MPThread(this);
    m_worker->start();

    connect(this, &Dialog::__start_flash, m_worker, &MPThread::__start_flash);
    connect(m_worker, &MPThread::ui_set_progress, this, &Dialog::ui_set_progress);
    connect(m_worker, &MPThread::ui_set_progress_max, this, &Dialog::ui_set_progress_max);
    connect(m_worker, &MPThread::ui_set_status_text, this, &Dialog::set_main_info);
    connect(m_worker, &MPThread::ui_set_mac_text, this, &Dialog::ui_set_mac_text);
    connect(m_worker, &MPThread::ui_debug, this, &Dialog::ui_debug);
    connect(m_worker, &MPThread::burn_done, this, &Dialog::burn_done);
    connect(m_worker, &MPThread::burn_show, this, &Dialog::burn_show);
    connect(m_worker, &MPThread::mac_done, this, &Dialog::mac_done);
    connect(this, &Dialog::thread_close_serial_port, m_worker, &MPThread::close_serial_port);

    // The platform is owned by the window, so that on Windows it follows
    // this window's device-change broadcasts.
    if (!platform)
        platform = PortPlatform::createSystem(this);
    platform->setMainWindow([this] { return internalWinId(); });
    // The discovery only scans: the window follows every device change
    // itself, so that a speaker plugged in again under another port name is
    // listed under that name, and a name that has gone (and may belong to
    // another device by now) is no longer offered.
    DiscoveryPolicy policy = DiscoveryPolicy::ostrel();
    policy.onChange = DiscoveryPolicy::OnChange::Ignore;
    m_discovery = new PortDiscovery(policy, platform, this);
    connect(platform, &PortPlatform::deviceChanged, this, [this](const DeviceChange &change) {
        qCDebug(lcWindow).nospace() << "Recv Event " << change.event;
        refreshPortList();
    });
    refreshPortList();
}

Dialog::~Dialog()
{
    stopWorker();
    delete ui;
}

void Dialog::done(int result)
{
    stopWorker();
    QDialog::done(result);
}

void Dialog::keyPressEvent(QKeyEvent *event)
{
    // The plain widget's handling, not the dialog's, which closes on Escape.
    QWidget::keyPressEvent(event);
}

void Dialog::stopWorker()
{
    // Idempotent; a transfer in progress is cancelled with CAN and the port
    // closed, so the speaker is not left waiting for blocks.
    if (m_worker)
        m_worker->stop();
}

void Dialog::load_settings()
{
    ui->path_fw->setText(m_settings->value(QLatin1String(FirmwarePathKey)));
    ui->path_fs->setText(m_settings->value(QLatin1String(AudioPathKey)));
}

void Dialog::refreshPortList()
{
    QStringList ports;
    m_discovery->interfaceScanList(m_discovery->policy().listRuleUses, &ports);
    ports.removeDuplicates();
    if (!ports.isEmpty() && !m_speakerFound)
        takeFirstSpeaker();
    if (ports == m_portList)
        return;
    m_portList = ports;
    QComboBox *box = ui->setting_port;
    const QString chosen = box->currentText();
    box->clear();
    box->addItems(m_portList);
    const int kept = m_portList.indexOf(chosen);
    box->setCurrentIndex(kept >= 0 ? kept : (m_portList.isEmpty() ? -1 : 0));
}

void Dialog::takeFirstSpeaker()
{
    // Only the interface scan lists ports: a 4G speaker is there. Its kind
    // stays for the life of the window, as do the labels and modes.
    m_speakerFound = true;
    emit __start_flash(flash_parameter(), MPThread::LargeBlocks);
    ui->label_2->setText(text(ImeiLabel));
    ui->label_4->setText(text(IccidLabel));
    emit __start_flash(flash_parameter(), MPThread::DeviceKindFirst);
    fill_mode_combo(ModesFound4g);
}

void Dialog::fill_mode_combo(int n)
{
    ui->speed->clear();
    for (const Mode &mode : Modes) {
        if (mode.jobType == DeviceCommands::FirmwareUpdate && n < ModesWithFirmware)
            continue;
        ui->speed->addItem(text(mode.text), mode.jobType);
    }
}

bool Dialog::open_port()
{
    const QString port = ui->setting_port->currentText();
    if (port.isEmpty())
        return false;
    // The worker belongs to this thread: the port is opened here, as
    // every other call on it from the window.
    return m_worker->open_serial_port(port, ui->speed->currentText());
}

void Dialog::on_burn_clicked()
{
    const flash_parameter job{QString::fromLatin1(FirmwareAddress),
                              QString::fromLatin1(FirmwareSize),
                              ui->path_fw->text(),
                              QString::fromLatin1(AudioAddress),
                              QString::fromLatin1(AudioSize),
                              ui->path_fs->text(),
                              QString(),
                              QString()};
    const QVariant mode = ui->speed->currentData();
    const quint8 type =
        mode.isValid() ? quint8(mode.toUInt()) : quint8(DeviceCommands::FirmwareUpdate);
    // An image that cannot be sent is refused before the port is opened,
    // from its directory entry alone: an empty one would be one block of
    // padding that the speaker takes as its new image, and a FIFO would
    // hold the worker in open() for ever.
    if (type != DeviceCommands::QueryOnly && refuseImage(DeviceCommands::imagePath(job, type)))
        return;
    if (!open_port()) {
        set_main_info(text(OpenFailed), false);
        return;
    }
    ui->burn->setEnabled(false);
    ui->xmodem_progress->setMaximum(1);
    ui->xmodem_progress->setMinimum(0);
    ui->xmodem_progress->setValue(0);
    for (const DeviceValueRow &row : DeviceValues::Rows) {
        if (row.clearedOnStart)
            valueField(row.field)->clear();
    }

    emit __start_flash(job, type);
}

void Dialog::chooseImage(const char *key, bool firmware)
{
    QLineEdit *field = firmware ? ui->path_fw : ui->path_fs;
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Image"), field->text(),
                                                      tr("Files(*.img *.bin)"));
    if (path.isEmpty())
        return;
    field->setText(path);
    if (!m_settings->setValue(QLatin1String(key), path)) {
        // The path is used until the window closes, but the next start
        // will not show it.
        ui_debug(QString::fromLatin1(SettingsNotSavedLog));
        set_main_info(text(SettingsNotSaved), false);
    }
}

bool Dialog::refuseImage(const QString &path)
{
    qint64 size = 0;
    const DeviceCommands::ImageProblem *problem =
        DeviceCommands::imageProblem(DeviceCommands::checkImage(path, &size));
    if (!problem || !problem->beforePort)
        return false;
    ui_debug(DeviceCommands::imageProblemLog(*problem, size));
    set_main_info(text(problem->status), false);
    return true;
}

void Dialog::on_choose_fw_clicked()
{
    chooseImage(FirmwarePathKey, true);
}

void Dialog::on_choose_fs_clicked()
{
    chooseImage(AudioPathKey, false);
}

void Dialog::ui_set_progress(int value)
{
    if (value > ui->xmodem_progress->maximum())
        return;
    ui->xmodem_progress->setValue(value);
}

void Dialog::ui_set_progress_max(int maximum)
{
    ui->xmodem_progress->setMaximum(maximum);
    ui->xmodem_progress->setMinimum(0);
}

void Dialog::set_main_info(const QString &str, bool success)
{
    ui->status->setStyleSheet(QString::fromLatin1(success ? SuccessStyle : FailureStyle));
    ui->status->setText(str);
}

void Dialog::ui_debug(const QString &line)
{
    ui->debug_box->appendPlainText(line);
}

void Dialog::burn_done(bool succeeded)
{
    burn_show(true);
    if (succeeded) {
        ui->xmodem_progress->setMaximum(1);
        ui->xmodem_progress->setMinimum(0);
        ui->xmodem_progress->setValue(1);
    }
    emit thread_close_serial_port();
}

void Dialog::burn_show(bool enabled)
{
    ui->burn->setEnabled(enabled);
    ui->speed->setEnabled(enabled);
    ui->setting_port->setEnabled(enabled);
}

void Dialog::mac_done(bool succeeded)
{
    if (succeeded) {
        set_main_info(text(InfoObtained), true);
        return;
    }
    burn_show(true);
    emit thread_close_serial_port();
    set_main_info(text(InfoFailed), false);
}

QLineEdit *Dialog::valueField(quint8 type) const
{
    return findChild<QLineEdit *>(QLatin1String(DeviceValues::fieldName(type)));
}

void Dialog::ui_set_mac_text(const QString &mac_string, quint8 type)
{
    valueField(type)->setText(mac_string);
}
