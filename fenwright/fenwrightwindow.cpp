#include "fenwrightwindow.h"
#include "ui_fenwrightwindow.h"

#include "inputrules.h"
#include "mqttparameters.h"
#include "mqttschemes.h"
#include "operatorlog.h"
#include "toolwindow.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTextCursor>
#include <QTextDocument>

namespace {

const char TitleLiteral[] = "Fenwright（客户版） V1.0.5 ";

// Appends one paragraph as plain text. The fields admit "<", ">" and "&", and
// QTextEdit::append() would take a line holding a tag for rich text and drop
// or rewrite part of a value the operator is about to copy.
void appendPlainLine(QTextEdit *pane, const QString &line)
{
    QTextCursor cursor(pane->document());
    cursor.movePosition(QTextCursor::End);
    if (!pane->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
}

} // namespace

Brackwell::Brackwell(QWidget *parent) : QDialog(parent), ui(new Ui::Brackwell)
{
    ui->setupUi(this);
    setWindowTitle(ToolWindow::title(QString::fromUtf8(TitleLiteral)));
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    OperatorLog::setupPane(ui->txtDataHex);
    // Unlike the device tools' log, this pane holds what the operator came
    // for: the lines are selected and copied from it (mouse, keyboard, its
    // context menu), so it takes the focus when clicked. Still read-only.
    ui->txtDataHex->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                            Qt::TextSelectableByKeyboard);
    ui->txtDataHex->setFocusPolicy(Qt::ClickFocus);
    ui->txtDataHex->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->txtDataHex, &QWidget::customContextMenuRequested, this, &Brackwell::showPaneMenu);

    // The payment, bank and Huawei tabs take any text.
    const QList<QLineEdit *> deviceNumberFields = {
        ui->aliyunproductkey, ui->aliyundevicename, ui->aliyundevicesecret, ui->aliyundomainname,
        ui->txdevicename,     ui->txproductkey,     ui->txdevicesecret,     ui->mqttserver,
        ui->mqttdevicename,   ui->mqttusername,     ui->mqttpassword,       ui->microserver,
        ui->microclientid,    ui->microakid,        ui->microaksecret,      ui->microtopic,
    };
    for (QLineEdit *field : deviceNumberFields)
        field->setValidator(InputRules::deviceNumberValidator(field));
    ui->mqttkeealive->setValidator(InputRules::positiveNumberValidator(ui->mqttkeealive));

    // The operator types (or pastes) straight away: the focus is in the
    // first field of the tab shown, at start and whenever the tab changes.
    connect(ui->selectTab, &QTabWidget::currentChanged, this, &Brackwell::focusFirstField);
    ui->selectTab->setCurrentIndex(HuaweiTab);
    focusFirstField();
}

void Brackwell::focusFirstField()
{
    QWidget *page = ui->selectTab->currentWidget();
    for (QWidget *w = page ? page->nextInFocusChain() : nullptr; w && w != page;
         w = w->nextInFocusChain()) {
        if (qobject_cast<QLineEdit *>(w) && page->isAncestorOf(w)) {
            w->setFocus();
            return;
        }
    }
}

Brackwell::~Brackwell()
{
    delete ui;
}

// QDialog closes on Escape, which would throw away every field typed in;
// the window closes only by its close button.
void Brackwell::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The pane's own menu (Copy, Select All), but not its child: the pane's
// style sheet would reach it and draw it black on the black pane.
void Brackwell::showPaneMenu(const QPoint &position)
{
    QMenu *menu = ui->txtDataHex->createStandardContextMenu();
    menu->setParent(this, menu->windowFlags());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Scroll areas report the position in their viewport.
    menu->popup(ui->txtDataHex->viewport()->mapToGlobal(position));
}

void Brackwell::on_setinfo_clicked()
{
    const int tab = ui->selectTab->currentIndex();
    qDebug() << "select:" << tab;
    MqttParameters parameters;
    if (generate(tab, &parameters))
        showParameters(parameters, tab == HuaweiTab);
}

bool Brackwell::generate(int tab, MqttParameters *out) const
{
    switch (tab) {
    case AliyunIotTab:
        return MqttSchemes::aliyunIot({ui->aliyunproductkey->text(), ui->aliyundevicename->text(),
                                       ui->aliyundevicesecret->text()},
                                      ui->aliyundomainname->text(), out);
    case TencentTab:
        return MqttSchemes::tencentIot(
            {ui->txproductkey->text(), ui->txdevicename->text(), ui->txdevicesecret->text()}, out);
    case SelfHostedTab:
        // mqttkeealive is shown but not used: the firmware takes 60 s only.
        return MqttSchemes::selfHosted({ui->mqttserver->text(), ui->mqttdevicename->text(),
                                        ui->mqttusername->text(), ui->mqttpassword->text()},
                                       out);
    case AliyunMqTab:
        return MqttSchemes::aliyunMq({ui->microserver->text(), ui->microclientid->text(),
                                      ui->microakid->text(), ui->microaksecret->text(),
                                      ui->microtopic->text()},
                                     out);
    case PaymentTab:
        return MqttSchemes::aliyunPayment({ui->YSaliyunproductkey->text(),
                                           ui->YSaliyundevicename->text(),
                                           ui->YSaliyundevicesecret->text()},
                                          out);
    case BankTab:
        return MqttSchemes::aliyunBank({ui->Bankaliyunproductkey->text(),
                                        ui->Bankaliyundevicename->text(),
                                        ui->Bankaliyundevicesecret->text()},
                                       out);
    case HuaweiTab:
        return MqttSchemes::huaweiIot(
            {ui->hwserver->text(), ui->hwdevice_id->text(), ui->hwsecret->text()}, out);
    }
    return false;
}

// The Huawei tab keeps earlier blocks so that several devices can be
// generated and copied in one go; every other tab shows only the latest.
void Brackwell::showParameters(const MqttParameters &parameters, bool keepEarlier)
{
    if (!keepEarlier)
        ui->txtDataHex->clear();
    for (const QString &line : parameters.lines())
        appendPlainLine(ui->txtDataHex, line);
}
