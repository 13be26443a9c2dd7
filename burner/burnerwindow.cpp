#include "burnerwindow.h"

#include "atchannel.h"
#include "burnersession.h"
#include "inputrules.h"
#include "ledgerstatelabel.h"
#include "ledgerstation.h"
#include "operatorlog.h"
#include "productionrecord.h"
#include "toolwindow.h"
#include "ui_dunmere.h"
#include "ui_pellory.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDebug>
#include <QKeyEvent>

namespace {

template <class Form>
void takeCommon(Form &ui, QTextEdit *&pane, QLineEdit *&number, QLineEdit *&prefix,
                QLCDNumber *&lcd, QPushButton *&play, QPushButton *&reset, QPushButton *&set,
                QPushButton *&read, QLabel *&ledger)
{
    ledger = ui.ledgerstate;
    pane = ui.txtDataHex;
    number = ui.devicesn;
    prefix = ui.cmp_name;
    lcd = ui.lcdNumber;
    play = ui.playallsoundkey;
    reset = ui.resetconfig;
    set = ui.setaliyun;
    read = ui.getaliyun;
}
} // namespace

Widget::Widget(const BurnerVariant &variant, PortPlatform *platform, QWidget *parent)
    : QWidget(parent), m_session(new BurnerSession(variant, platform, this))
{
    // setupUi also binds the on_<object>_clicked slots by object name.
    if (variant.form == BurnerVariant::Form::Dunmere) {
        Ui::DunmereForm ui;
        ui.setupUi(this);
        takeCommon(ui, txtDataHex, devicesn, cmp_name, lcdNumber, playallsoundkey, resetconfig,
                   setaliyun, getaliyun, ledgerstate);
        file_name = ui.file_name;
    } else {
        Ui::PelloryForm ui;
        ui.setupUi(this);
        takeCommon(ui, txtDataHex, devicesn, cmp_name, lcdNumber, playallsoundkey, resetconfig,
                   setaliyun, getaliyun, ledgerstate);
        cboxPortName = ui.cboxPortName;
        // The port list never keeps the keyboard focus: a scan typed into it
        // would be swallowed by its key search while the scanner's Enter ran
        // the set with the previous number. Its pop-up takes the focus while
        // open and leaves the number unselected, so closing it, with a port
        // chosen or not, readies the number field again; so does a choice
        // made without the pop-up (the mouse wheel).
        cboxPortName->setFocusPolicy(Qt::NoFocus);
        m_portPopup = cboxPortName->view()->window();
        m_portPopup->installEventFilter(this);
        connect(cboxPortName, QOverload<int>::of(&QComboBox::activated), this,
                [this] { readyForScan(); });
    }

    OperatorLog::setupPane(txtDataHex);
    ToolWindow::setupCounter(lcdNumber);
    InputRules::setupDeviceNumberEdit(devicesn);
    cmp_name->setPlaceholderText(variant.prefixPlaceholder);
    setWindowTitle(ToolWindow::title(variant.titleLiteral));

    // The line's production ledger, when this station is given one.
    const LedgerStation::Settings ledger = LedgerStation::Settings::fromEnvironment();
    if (ledger.enabled()) {
        auto *station = new LedgerStation(ledger, variant.toolName, this);
        m_session->setLedger(station);
        // Lines written before this start (without a server) go to the
        // ledger as soon as it answers.
        if (variant.ledgerIdentity == BurnerVariant::LedgerIdentity::WifiMac)
            station->watchFile(ProductionRecord::wifiFileName(), ProductionRecord::Kind::Wifi);
        else
            station->watchFile(
                ProductionRecord::fileNameFromField(file_name ? file_name->text() : QString()),
                ProductionRecord::Kind::Lte);
        LedgerStateLabel::follow(ledgerstate, station);
    }

    setaliyun->setEnabled(false);
    getaliyun->setEnabled(false);
    playallsoundkey->setEnabled(false);

    m_keys.setKeys = ActionKeys::enterKeys();
    m_keys.setButton = setaliyun;
    m_keys.set = [this] { on_setaliyun_clicked(); };
    m_keys.readKeys = {Qt::Key_F2};
    m_keys.readButton = getaliyun;
    m_keys.read = [this] { on_getaliyun_clicked(); };

    connect(m_session, &BurnerSession::logLine, this,
            [this](OperatorLog::Colour colour, const QString &format, const QStringList &values) {
                OperatorLog::logLine(txtDataHex, colour, format, values);
            });
    connect(m_session, &BurnerSession::countChanged, this,
            [this](int count) { ToolWindow::showCount(lcdNumber, count); });
    connect(m_session, &BurnerSession::recordFileDefaulted, this, [this](const QString &name) {
        if (file_name)
            file_name->setText(name);
    });
    // The buttons are off from the port's opening to the end of the
    // command: a second command would mix its reply with the first's.
    connect(m_session, &DeviceSession::busyChanged, this, [this](bool busy) {
        if (busy)
            user_key_enable(false);
        else
            onTransactionEnded();
    });

    PortDiscovery *discovery = m_session->discovery();
    connect(discovery, &PortDiscovery::presenceChecked, this, &Widget::onPresence);
    connect(discovery, &PortDiscovery::portListChanged, this,
            [this](const QStringList &ports, int current) {
                if (!cboxPortName)
                    return;
                cboxPortName->clear();
                cboxPortName->addItems(ports);
                cboxPortName->setCurrentIndex(current);
            });

    if (variant.clearsLogOnOpen)
        connect(m_session->channel(), &AtChannel::opened, txtDataHex, &QTextEdit::clear);
    m_session->setMainWindow([this] { return internalWinId(); });
    discovery->start();
    if (!variant.findsSpeakerItself)
        user_key_enable(true);
    readyForScan();
}

Widget::~Widget() = default;

void Widget::user_key_enable(bool enable)
{
    if (findsSpeakerItself() && enable && !m_session->discovery()->devicePresent())
        return;
    playallsoundkey->setEnabled(enable);
    resetconfig->setEnabled(enable);
    setaliyun->setEnabled(enable);
    getaliyun->setEnabled(enable);
}

void Widget::onPresence(bool present)
{
    if (present) {
        devicesn->clear();
        // A device change during a command: the buttons come back when the
        // command has ended, not under it.
        if (!m_session->busy())
            user_key_enable(true);
        offerScanFocus();
    } else {
        user_key_enable(false);
    }
}

void Widget::onTransactionEnded()
{
    user_key_enable(true);
    offerScanFocus();
}

void Widget::readyForScan()
{
    InputRules::focusForScan(devicesn);
}

void Widget::offerScanFocus()
{
    InputRules::offerFocusForScan(devicesn);
}

QString Widget::chosenPort() const
{
    // Dunmere finds the speaker itself.
    return cboxPortName ? cboxPortName->currentText() : QString();
}

void Widget::actionRefused()
{
    // No port: the buttons come back as the tool's rules say (Dunmere: only
    // while a speaker is present).
    if (findsSpeakerItself())
        user_key_enable(true);
}

void Widget::on_setaliyun_clicked()
{
    if (findsSpeakerItself())
        user_key_enable(false);

    const QString number = devicesn->text();
    const bool passes = m_session->passesPrefix(number, cmp_name->text());
    // The batch's prefix is fixed from the first number that passed it.
    cmp_name->setEnabled(!m_session->prefixFixed());
    if (!passes) {
        // The next scan is tried again (Dunmere: while a speaker is
        // there). Whichever field Enter came from, the corrected number
        // goes to the number field.
        actionRefused();
        readyForScan();
        return;
    }
    QString recordFile;
    if (file_name)
        recordFile = file_name->text();
    if (!m_session->set(number, recordFile, chosenPort())) {
        actionRefused();
        readyForScan();
        return;
    }
    if (file_name)
        file_name->setEnabled(false);
}

void Widget::on_getaliyun_clicked()
{
    if (findsSpeakerItself())
        user_key_enable(false);
    if (!m_session->read(chosenPort()))
        actionRefused();
}

void Widget::on_playallsoundkey_clicked()
{
    if (findsSpeakerItself())
        user_key_enable(false);
    if (!m_session->playAll(chosenPort()))
        actionRefused();
}

void Widget::on_resetconfig_clicked()
{
    if (findsSpeakerItself())
        user_key_enable(false);
    if (!m_session->reset(chosenPort()))
        actionRefused();
}

bool Widget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_portPopup && event->type() == QEvent::Hide)
        readyForScan();
    return QWidget::eventFilter(watched, event);
}

void Widget::keyPressEvent(QKeyEvent *event)
{
    if (m_keys.handle(event))
        return;
    QWidget::keyPressEvent(event);
}
