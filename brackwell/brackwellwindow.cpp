#include "brackwellwindow.h"
#include "ui_brackwell.h"

#include "atchannel.h"
#include "batchmode.h"
#include "brackwellsession.h"
#include "cloudprofile.h"
#include "credentialstore.h"
#include "inputrules.h"
#include "operatorlog.h"
#include "portdiscovery.h"
#include "toolwindow.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QSettings>
#include <QTabBar>

namespace {
Q_LOGGING_CATEGORY(lcWindow, "speaker.brackwell.window", QtInfoMsg)

const char TitleLiteral[] = "Brackwell V1.12 ";
const char LockedTitle[] = "(已锁定为[批量模式]，如需切换重置打开程序！)";
const char LoadCsvText[] = "加载CSV";
const char BatchModeText[] = "批量模式";
const char BatchSetText[] = "设置(回车)";

// The operator's verify-after-write choice, kept between runs in the
// working directory.
const char SettingsFile[] = "brackwell.ini";
const char VerifySetting[] = "verifyAfterWrite";

// A set key while no speaker is attached. In batch mode the scanned number
// ("%2") stays in its field for the speaker about to be plugged in; the
// other form in single mode or when the field is empty.
const char NoSpeakerLine[] = "[%1]未连接设备，%2未写入，插入设备后重试！";
const char NoSpeakerEmptyLine[] = "[%1]未连接设备，插入设备后重试！";
// The TCP tab's batch file not taken; "%2" says why.
const char TcpFileRefusedLine[] = "[%1]:自建TCP服务器批量文件导入失败,%2!";

const char FileDialogCaption[] = "Open Image";
const char FileDialogFilter[] = "CSV Files(*.csv)";

// The clean-session flag: zeros and ones with at least one 1.
const char CleanSessionPattern[] = "^[0-1]*[1-1][0-1]*$";

// The tab whose load button enters batch mode with a settings file rather
// than a credential file.
constexpr int TcpTab = 4;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

void setInputRule(QLineEdit *edit, CloudProfile::Field::Rule rule)
{
    switch (rule) {
    case CloudProfile::Field::Rule::DeviceNumber:
        edit->setValidator(InputRules::deviceNumberValidator(edit));
        break;
    case CloudProfile::Field::Rule::PositiveNumber:
        edit->setValidator(InputRules::positiveNumberValidator(edit));
        break;
    case CloudProfile::Field::Rule::CleanSession:
        edit->setValidator(InputRules::patternValidator(CleanSessionPattern, edit));
        break;
    case CloudProfile::Field::Rule::Any:
        break;
    }
}

} // namespace

Brackwell::Brackwell(PortPlatform *platform, QWidget *parent)
    : QDialog(parent), ui(new Ui::Brackwell), m_session(new BrackwellSession(platform, this))
{
    // setupUi also binds the on_<object>_<signal> slots by object name.
    ui->setupUi(this);
    {
        // Shown as stored, without writing the file back.
        const QSignalBlocker quiet(ui->verifyafterwrite);
        ui->verifyafterwrite->setChecked(QSettings(u(SettingsFile), QSettings::IniFormat)
                                             .value(u(VerifySetting), false)
                                             .toBool());
    }
    setWindowTitle(ToolWindow::title(u(TitleLiteral)));
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    OperatorLog::setupPane(ui->txtDataHex);
    ToolWindow::setupCounter(ui->lcdNumber);
    // Tab goes through the shown tab's fields only, never to the tab bar.
    ui->selectTab->tabBar()->setFocusPolicy(Qt::NoFocus);
    m_store = new CredentialStore(this);
    connect(m_store, &CredentialStore::logLine, this,
            [this](CredentialStore::LineColour colour, const QString &format,
                   const QStringList &values) {
                OperatorLog::logLine(ui->txtDataHex, BatchMode::logColour(colour), format, values);
            });

    setButtons(false);

    for (const CloudProfile &profile : CloudProfile::all()) {
        for (const CloudProfile::Field &f : profile.fields)
            setInputRule(field(f.name), f.rule);
    }

    m_keys.setKeys = {Qt::Key_F1};
    m_keys.setButton = ui->setinfo;
    m_keys.set = [this] { on_setinfo_clicked(); };
    m_keys.readKeys = {Qt::Key_F2};
    m_keys.readButton = ui->getinfo;
    m_keys.read = [this] { on_getinfo_clicked(); };

    m_session->setVerifyAfterWrite(ui->verifyafterwrite->isChecked());

    AtChannel *channel = m_session->channel();
    connect(m_session, &BrackwellSession::logLine, this,
            [this](OperatorLog::Colour colour, const QString &format, const QStringList &values) {
                OperatorLog::logLine(ui->txtDataHex, colour, format, values);
            });
    connect(m_session, &BrackwellSession::writeCountChanged, this,
            [this](quint32 count) { ToolWindow::showCount(ui->lcdNumber, count); });
    m_session->setLookup([this](const CloudProfile &profile, ProfileValues *values) {
        return lookUp(profile, values);
    });
    // The pane shows the lines of the current command only.
    connect(channel, &AtChannel::opened, ui->txtDataHex, &QTextEdit::clear);
    connect(m_session, &DeviceSession::busyChanged, this, [this](bool busy) {
        if (!busy)
            onTransactionEnded();
    });
    connect(m_session->discovery(), &PortDiscovery::presenceChecked, this, &Brackwell::onPresence);

    readyForScan();
    m_session->setMainWindow([this] { return internalWinId(); });
    m_session->discovery()->start();
}

Brackwell::~Brackwell()
{
    delete ui;
}

const CloudProfile &Brackwell::currentProfile() const
{
    return CloudProfile::all().at(ui->selectTab->currentIndex());
}

QLineEdit *Brackwell::field(const QString &name) const
{
    return findChild<QLineEdit *>(name);
}

ProfileValues Brackwell::fieldValues(const CloudProfile &profile) const
{
    ProfileValues values;
    for (const CloudProfile::Field &f : profile.fields) {
        if (const QLineEdit *edit = field(f.name))
            values.insert(f.name, edit->text());
    }
    return values;
}

void Brackwell::showValues(const ProfileValues &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QLineEdit *edit = field(it.key());
        if (!edit)
            continue;
        // A stored value longer than the field takes when typed is shown,
        // and sent, whole.
        if (edit->maxLength() < it.value().size())
            edit->setMaxLength(it.value().size());
        edit->setText(it.value());
    }
}

bool Brackwell::lookUp(const CloudProfile &profile, ProfileValues *values)
{
    if (!BatchMode::lookup(m_store, profile, microGroupId, values))
        return false;
    ProfileValues filled;
    for (const CloudProfile::Fill &f : profile.batch.fills)
        filled.insert(f.field, values->value(f.field));
    showValues(filled);
    return true;
}

void Brackwell::setButtons(bool on)
{
    ui->setinfo->setEnabled(on);
    ui->getinfo->setEnabled(on);
    if (!on || !batchMode) {
        ui->resetallconfig->setEnabled(on);
        ui->playallsoundkey->setEnabled(on);
    }
}

QLineEdit *Brackwell::scanField(int tab) const
{
    const CloudProfile &profile = CloudProfile::all().at(tab);
    if (batchMode)
        return field(profile.batch.keyField);
    return field(profile.keyField.isEmpty() ? profile.fields.first().name : profile.keyField);
}

void Brackwell::readyForScan()
{
    InputRules::focusForScan(scanField(ui->selectTab->currentIndex()));
}

void Brackwell::offerScanFocus()
{
    InputRules::offerFocusForScan(scanField(ui->selectTab->currentIndex()));
}

void Brackwell::onPresence(bool present)
{
    if (!present) {
        setButtons(false);
        return;
    }
    // The fields that take the scanned number, but one scanned while no
    // speaker was attached: that number is this speaker's.
    QLineEdit *kept = m_keptScan;
    m_keptScan = nullptr;
    for (const CloudProfile &profile : CloudProfile::all()) {
        QLineEdit *key = profile.keyField.isEmpty() ? nullptr : field(profile.keyField);
        if (key && key != kept)
            key->clear();
    }
    // The locked tab's own key field too: a Return without a new scan must
    // never send the previous speaker's credentials to this one.
    if (batchMode && scanField(lockedTab) != kept)
        scanField(lockedTab)->clear();
    // A speaker plugged in during a command: the buttons come back when the
    // command has ended, not under it.
    if (!m_session->busy())
        setButtons(true);
    offerScanFocus();
}

void Brackwell::onTransactionEnded()
{
    if (m_session->discovery()->devicePresent())
        setButtons(true);
    if (m_scanCycle) {
        m_scanCycle = false;
        readyForScan();
    }
}

void Brackwell::on_setinfo_clicked()
{
    setButtons(false);
    if (!m_session->set(currentProfile(), fieldValues(currentProfile()))) {
        if (m_session->discovery()->devicePresent())
            setButtons(true);
        if (batchMode)
            readyForScan();
        return;
    }
    m_scanCycle = batchMode;
}

void Brackwell::on_getinfo_clicked()
{
    setButtons(false);
    if (!m_session->read(currentProfile()) && m_session->discovery()->devicePresent())
        setButtons(true);
}

void Brackwell::on_resetallconfig_clicked()
{
    setButtons(false);
    if (!m_session->resetAll() && m_session->discovery()->devicePresent())
        setButtons(true);
}

void Brackwell::on_playallsoundkey_clicked()
{
    setButtons(false);
    if (!m_session->playAll() && m_session->discovery()->devicePresent())
        setButtons(true);
}

void Brackwell::on_selectTab_currentChanged(int index)
{
    if (lockedTab != -1) {
        ui->selectTab->setCurrentIndex(lockedTab);
        readyForScan();
        return;
    }
    qCDebug(lcWindow) << "inxdex:" << index;
    ui->loadcsv->setText(u(index == TcpTab ? BatchModeText : LoadCsvText));
    readyForScan();
}

void Brackwell::on_loadcsv_clicked()
{
    const int tab = ui->selectTab->currentIndex();
    ui->resetallconfig->setEnabled(false);
    ui->playallsoundkey->setEnabled(false);

    const QString path =
        QFileDialog::getOpenFileName(this, u(FileDialogCaption), QString(), u(FileDialogFilter));
    if (path.isEmpty()) {
        // Cancelled: nothing loaded, so nothing locked; the operator may
        // load again or go on in single mode.
        if (m_session->discovery()->devicePresent() && !m_session->busy())
            setButtons(true);
        readyForScan();
        return;
    }
    const CloudProfile &profile = CloudProfile::all().at(tab);
    if (profile.batch.lookup)
        importCredentials(profile, path);
    else
        loadTcpBatchFile(path);

    if (lockedTab == -1)
        lock(tab);
    batchMode = true;
    m_session->setBatchMode(true);
    m_keys.setKeys = ActionKeys::enterKeys();
    readyForScan();
}

void Brackwell::on_verifyafterwrite_toggled(bool on)
{
    m_session->setVerifyAfterWrite(on);
    QSettings settings(u(SettingsFile), QSettings::IniFormat);
    settings.setValue(u(VerifySetting), on);
    settings.sync();
}

void Brackwell::importCredentials(const CloudProfile &profile, const QString &path)
{
    for (const QString &name : profile.batch.lockedFields)
        field(name)->setEnabled(false);
    const CredentialImport result = m_store->importCredentialCsv(profile.batch.credentials, path);
    if (!result.hasCommonRow)
        return;
    const CredentialCsv::MqCommonRow &common = result.commonRow;
    showValues({{u("microserver"), common.instanceId},
                {u("microtopic"), common.topic},
                {u("microakid"), common.accessKeyId},
                {u("microaksecret"), common.accessKeySecret}});
    microGroupId = common.groupId;
}

void Brackwell::loadTcpBatchFile(const QString &path)
{
    BatchMode::TcpSettings settings;
    QString problem;
    if (!BatchMode::readTcpBatchFile(path, ui->tcpserver->maxLength(), &settings, &problem)) {
        if (!problem.isEmpty())
            OperatorLog::logLine(ui->txtDataHex, OperatorLog::Colour::Error, u(TcpFileRefusedLine),
                                 {problem});
        return;
    }
    ui->tcpkeepalive->setText(settings.keepAlive);
    ui->tcpserver->setText(settings.server);
    ui->tcpkeepalive->setEnabled(false);
    ui->tcpserver->setEnabled(false);
}

void Brackwell::refuseWithoutSpeaker()
{
    // In batch mode the key field holds a scanned number; in single mode
    // the values are typed, and stay where they are anyway.
    QLineEdit *edit = scanField(ui->selectTab->currentIndex());
    const QString number = batchMode ? edit->text() : QString();
    if (number.isEmpty()) {
        OperatorLog::logLine(ui->txtDataHex, OperatorLog::Colour::Error, u(NoSpeakerEmptyLine));
    } else {
        OperatorLog::logLine(ui->txtDataHex, OperatorLog::Colour::Error, u(NoSpeakerLine),
                             {number});
        m_keptScan = edit;
    }
    // A second scan replaces the number.
    readyForScan();
}

void Brackwell::lock(int tab)
{
    lockedTab = tab;
    setWindowTitle(u(LockedTitle));
    ui->loadcsv->setEnabled(false);
    ui->loadcsv->setText(u(BatchModeText));
    ui->setinfo->setText(u(BatchSetText));
    ui->resetallconfig->setEnabled(false);
    ui->playallsoundkey->setEnabled(false);
}

void Brackwell::keyPressEvent(QKeyEvent *event)
{
    // Set is off while a command is in flight or while no speaker is
    // attached; only the second deserves a word to the operator.
    const bool noSpeaker = m_keys.setKeys.contains(event->key()) && !ui->setinfo->isEnabled() &&
                           !m_session->discovery()->devicePresent();
    if (m_keys.handle(event)) {
        if (noSpeaker)
            refuseWithoutSpeaker();
        return;
    }
    // The plain widget's handling, not the dialog's: Escape never closes the
    // window and Return never reaches a default button.
    QWidget::keyPressEvent(event);
}
