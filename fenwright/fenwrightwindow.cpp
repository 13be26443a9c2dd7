#include "fenwrightwindow.h"
#include "ui_fenwrightwindow.h"

#include "inputrules.h"
#include "mqttparameters.h"
#include "operatorlog.h"
#include "toolwindow.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QTextCursor>
#include <QTextDocument>

namespace {
Q_LOGGING_CATEGORY(lcWindow, "speaker.fenwright.window", QtInfoMsg)

const char TitleLiteral[] = "Fenwright（客户版） V1.0.5 ";
// The tab shown when the window opens.
const char OpeningScheme[] = "huawei";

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

    for (const SchemeCatalog::Scheme &scheme : SchemeCatalog::schemes()) {
        if (!scheme.deviceNumberText)
            continue;
        for (const SchemeCatalog::Field &f : scheme.fields) {
            if (auto *edit = findChild<QLineEdit *>(f.widget))
                edit->setValidator(InputRules::deviceNumberValidator(edit));
        }
    }
    // Shown on the self-hosted tab but no field of the scheme.
    ui->mqttkeealive->setValidator(InputRules::positiveNumberValidator(ui->mqttkeealive));

    // The operator types (or pastes) straight away: the focus is in the
    // first field of the tab shown, at start and whenever the tab changes.
    connect(ui->selectTab, &QTabWidget::currentChanged, this, &Brackwell::focusFirstField);
    ui->selectTab->setCurrentIndex(SchemeCatalog::find(QLatin1String(OpeningScheme))->tab);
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
    qCDebug(lcWindow) << "select:" << tab;
    const SchemeCatalog::Scheme *scheme = SchemeCatalog::forTab(tab);
    MqttParameters parameters;
    if (scheme && scheme->generate(typedFields(*scheme), &parameters))
        showParameters(parameters, scheme->keepsEarlierBlocks);
}

SchemeCatalog::Fields Brackwell::typedFields(const SchemeCatalog::Scheme &scheme) const
{
    SchemeCatalog::Fields fields;
    for (const SchemeCatalog::Field &f : scheme.fields) {
        const auto *edit = findChild<QLineEdit *>(f.widget);
        fields.insert(f.name, edit ? edit->text() : QString());
    }
    return fields;
}

void Brackwell::showParameters(const MqttParameters &parameters, bool keepEarlier)
{
    if (!keepEarlier)
        ui->txtDataHex->clear();
    for (const QString &line : parameters.lines())
        appendPlainLine(ui->txtDataHex, line);
}
