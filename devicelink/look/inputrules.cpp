/*
 * Builds the validators and line-edit setup for device numbers and positive numbers, and decides
 * when the scanner's field may take the focus: takesTypedText classifies the window's current
 * focus widget, and offerFocusForScan calls focusForScan only when that widget is the field itself
 * or takes no typed text.
 */
#include "inputrules.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextEdit>

namespace InputRules {

namespace {
const char DeviceNumberFontFamily[] = "黑体";
constexpr int DeviceNumberPointSize = 22;
} // namespace

QValidator *patternValidator(const char *pattern, QObject *parent)
{
    // The pattern is read as Latin-1, so it must hold only single-byte characters; the validator
    // is a child of parent and is deleted with it.
    return new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(pattern)),
                                           parent);
}

QValidator *deviceNumberValidator(QObject *parent)
{
    return patternValidator(DeviceNumberPattern, parent);
}

QValidator *positiveNumberValidator(QObject *parent)
{
    return patternValidator(PositiveNumberPattern, parent);
}

void setupDeviceNumberEdit(QLineEdit *edit)
{
    edit->setFont(QFont(QString::fromUtf8(DeviceNumberFontFamily), DeviceNumberPointSize));
    edit->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    // An empty string removes any input mask, so only the length limit and the validator constrain
    // the text.
    edit->setInputMask(QString());
    edit->setMaxLength(DeviceNumberMaxLength);
    edit->setValidator(deviceNumberValidator(edit));
}

bool takesTypedText(const QWidget *widget)
{
    // A null or disabled widget takes no text, so a scan may claim the focus from it.
    if (!widget || !widget->isEnabled())
        return false;
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return !spin->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return false;
}

void focusForScan(QLineEdit *edit)
{
    edit->setFocus();
    edit->selectAll();
}

bool offerFocusForScan(QLineEdit *edit)
{
    // The window's focus widget, not the application's: the window keeps it
    // while another program is in front, and gives it back on return.
    const QWidget *current = edit->window()->focusWidget();
    if (current != edit && takesTypedText(current))
        return false;
    focusForScan(edit);
    return true;
}

} // namespace InputRules
