#include "harrowgatewindow.h"

#include "atchannel.h"
#include "harrowgatesession.h"
#include "inputrules.h"
#include "ledgerstatelabel.h"
#include "ledgerstation.h"
#include "portdiscovery.h"
#include "productionrecord.h"
#include "toolwindow.h"
#include "ui_harrowgate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

namespace harrowgate {

namespace {
const char TitleLiteral[] = "Harrowgate V1.0.19 ";
// The tool's name in the production ledger.
const char ToolName[] = "harrowgate";
// One digit: the clean-session bit and whatever else the firmware reads
// from the low bits.
const char CleanSessionPattern[] = "^[0-7]";
// Digits, at least one of them not 0; unlike the keep-alive pattern it ends
// without "*$", so a lone digit is only partial input, kept as typed.
const char ProtocolTypePattern[] = "^[0-9]*[1-9][0-9]";
// The operator's verify-after-write choice, kept between runs in the
// working directory.
const char SettingsFile[] = "harrowgate.ini";
const char VerifySetting[] = "verifyAfterWrite";
const char DatabaseCaption[] = "Open db";
const char DatabaseFilter[] = "db Files(*.db)";

QList<int> manualSetKeys()
{
    return {Qt::Key_F1};
}
} // namespace

Brackwell::Brackwell(PortPlatform *platform, QWidget *parent)
    : QDialog(parent), m_ui(new Ui::HarrowgateForm),
      m_session(new HarrowgateSession(platform, this))
{
    // setupUi also binds the on_<object>_clicked slots by object name.
    m_ui->setupUi(this);
    setWindowTitle(ToolWindow::title(QString::fromLatin1(TitleLiteral)));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(Width, Height);

    m_ui->__mqttkeealive->setValidator(InputRules::positiveNumberValidator(m_ui->__mqttkeealive));
    m_ui->__mqttcleansession->setValidator(
        InputRules::patternValidator(CleanSessionPattern, m_ui->__mqttcleansession));
    m_ui->__mqttprotocoltype->setValidator(
        InputRules::patternValidator(ProtocolTypePattern, m_ui->__mqttprotocoltype));
    ToolWindow::setupCounter(m_ui->lcdNumber);
    showStatus(QString::fromUtf8(StatusTexts::Ready), StatusTexts::Colour::Plain);

    // Outside database mode F1 sets (Enter only ends a field's input);
    // in database mode the scanner's Enter does.
    m_keys.setKeys = manualSetKeys();
    m_keys.setButton = m_ui->setinfo;
    m_keys.set = [this] { on_setinfo_clicked(); };
    m_keys.readKeys = {Qt::Key_F2};
    m_keys.readButton = m_ui->getinfo;
    m_keys.read = [this] { on_getinfo_clicked(); };

    // The line's production ledger, when this station is given one; its
    // state has a label of its own, the status line stays the set's.
    const LedgerStation::Settings ledger = LedgerStation::Settings::fromEnvironment();
    if (ledger.enabled()) {
        auto *station = new LedgerStation(ledger, QString::fromLatin1(ToolName), this);
        station->watchFile(ProductionRecord::lteFileName(), ProductionRecord::Kind::Lte);
        station->watchFile(ProductionRecord::wifiFileName(), ProductionRecord::Kind::Wifi);
        m_session->setLedger(station);
        LedgerStateLabel::follow(m_ui->ledgerstate, station);
    }

    connect(m_session, &HarrowgateSession::statusChanged, this, &Brackwell::showStatus);
    connect(m_session, &HarrowgateSession::countChanged, this,
            [this](int count) { ToolWindow::showCount(m_ui->lcdNumber, count); });
    connect(m_session, &HarrowgateSession::profileChanged, this, &Brackwell::showProfile);
    connect(m_session, &DeviceSession::busyChanged, this, [this](bool busy) {
        user_key_enable(!busy);
        if (!busy)
            onTransactionEnded();
    });
    // The record options count as they are when the set starts and again
    // when it is confirmed: the session follows the boxes at once.
    connect(m_ui->radioButton, &QCheckBox::toggled, m_session, &HarrowgateSession::setLteRecord);
    connect(m_ui->radioButton_W, &QCheckBox::toggled, m_session, &HarrowgateSession::setWifiRecord);
    m_ui->verifyafterwrite->setChecked(QSettings(QLatin1String(SettingsFile), QSettings::IniFormat)
                                           .value(QLatin1String(VerifySetting), false)
                                           .toBool());
    m_session->setVerifyAfterWrite(m_ui->verifyafterwrite->isChecked());
    // Connected after the stored choice is shown, so showing it writes nothing.
    connect(m_ui->verifyafterwrite, &QCheckBox::toggled, this, [this](bool on) {
        m_session->setVerifyAfterWrite(on);
        QSettings settings(QLatin1String(SettingsFile), QSettings::IniFormat);
        settings.setValue(QLatin1String(VerifySetting), on);
        settings.sync();
    });

    connect(m_session->discovery(), &PortDiscovery::portListChanged, this,
            [this](const QStringList &ports, int current) {
                m_ui->cboxPortName->clear();
                m_ui->cboxPortName->addItems(ports);
                m_ui->cboxPortName->setCurrentIndex(current);
            });
    m_session->setMainWindow([this] { return internalWinId(); });
    m_session->discovery()->start();

    m_ui->__mqttserver->setFocus();
}

Brackwell::~Brackwell()
{
    delete m_ui;
}

QLineEdit *Brackwell::field(MqttProfile::Field field) const
{
    switch (field) {
    case MqttProfile::Server:
        return m_ui->__mqttserver;
    case MqttProfile::UserName:
        return m_ui->__mqttusername;
    case MqttProfile::Password:
        return m_ui->__mqttpassword;
    case MqttProfile::ClientId:
        return m_ui->__mqttclientid;
    case MqttProfile::SubTopic:
        return m_ui->__mqttsubtopic;
    case MqttProfile::PubTopic:
        return m_ui->__mqttpubtopic;
    case MqttProfile::KeepAlive:
        return m_ui->__mqttkeealive;
    case MqttProfile::CleanSession:
        return m_ui->__mqttcleansession;
    case MqttProfile::ProtocolType:
    case MqttProfile::FieldCount:
        break;
    }
    return m_ui->__mqttprotocoltype;
}

void Brackwell::takeProfile()
{
    MqttProfile profile;
    for (int i = 0; i < MqttProfile::FieldCount; ++i) {
        const auto f = MqttProfile::Field(i);
        profile.setValue(f, field(f)->text());
    }
    profile.encrypted = m_ui->encptButtion->isChecked();
    m_session->setProfile(profile);
}

void Brackwell::showProfile(const MqttProfile &profile)
{
    for (int i = 0; i < MqttProfile::FieldCount; ++i) {
        const auto f = MqttProfile::Field(i);
        // setText would clear the field's undo history and move the cursor
        // for nothing when the text stays.
        if (field(f)->text() != profile.value(f))
            field(f)->setText(profile.value(f));
    }
    m_ui->encptButtion->setChecked(profile.encrypted);
}

void Brackwell::showStatus(const QString &text, StatusTexts::Colour colour)
{
    switch (colour) {
    case StatusTexts::Colour::Success:
        m_ui->status->setStyleSheet(QString::fromLatin1(StatusTexts::SuccessStyle));
        break;
    case StatusTexts::Colour::Error:
        m_ui->status->setStyleSheet(QString::fromLatin1(StatusTexts::ErrorStyle));
        break;
    case StatusTexts::Colour::Plain:
        m_ui->status->setStyleSheet(QString());
        break;
    }
    m_ui->status->setText(text);
}

void Brackwell::user_key_enable(bool enable)
{
    m_ui->setinfo->setEnabled(enable);
    m_ui->getinfo->setEnabled(enable);
    m_ui->resetallconfig->setEnabled(enable);
    m_ui->playallsoundkey->setEnabled(enable);
}

void Brackwell::setProfileEditable(bool editable)
{
    // The client-id field stays editable: it takes the scanned number.
    for (QWidget *w : std::initializer_list<QWidget *>{
             m_ui->__mqttserver, m_ui->__mqttusername, m_ui->__mqttpassword, m_ui->__mqttsubtopic,
             m_ui->__mqttpubtopic, m_ui->__mqttprotocoltype, m_ui->__mqttcleansession,
             m_ui->__mqttkeealive, m_ui->cboxPortName}) {
        w->setEnabled(editable);
    }
}

void Brackwell::onTransactionEnded()
{
    if (m_session->databaseMode())
        readyForScan();
}

void Brackwell::readyForScan()
{
    InputRules::focusForScan(m_ui->__mqttclientid);
}

QString Brackwell::portName() const
{
    return m_ui->cboxPortName->currentText();
}

void Brackwell::on_setinfo_clicked()
{
    takeProfile();
    // An open failure shows in the status line; nothing was disabled, so
    // the buttons stay as they are and the number waits for another Enter.
    if (!m_session->set(portName()) && m_session->databaseMode())
        readyForScan();
}

void Brackwell::on_getinfo_clicked()
{
    takeProfile();
    m_session->read(portName());
}

void Brackwell::on_resetallconfig_clicked()
{
    m_session->reset(portName());
}

void Brackwell::on_playallsoundkey_clicked()
{
    m_session->playAll(portName());
}

void Brackwell::on_loadcsv_clicked()
{
    // The profile comes from the database from now on; only the device
    // number is typed, into the client-id field.
    setProfileEditable(false);
    const QString fileName = QFileDialog::getOpenFileName(
        this, QString::fromLatin1(DatabaseCaption), QString(), QString::fromLatin1(DatabaseFilter));
    // A cancelled dialog enters database mode too, with what was loaded.
    if (m_session->enterDatabaseMode(fileName)) {
        m_keys.setKeys = ActionKeys::enterKeys();
        readyForScan();
        return;
    }
    // Not a profile database: the status says why, and the profile is typed
    // by hand again until a good file is loaded.
    setProfileEditable(true);
    m_keys.setKeys = manualSetKeys();
    m_ui->__mqttserver->setFocus();
}

void Brackwell::on_loadcsv_2_clicked()
{
    takeProfile();
    m_session->lookupMqttRecord();
}

void Brackwell::keyPressEvent(QKeyEvent *event)
{
    if (m_keys.handle(event))
        return;
    // The plain widget's handling, not the dialog's: Escape would close the
    // window mid-run, with its counter and database mode.
    QWidget::keyPressEvent(event);
}

} // namespace harrowgate
