/*
 * Builds the device-number line edit's look and the two input validators. Each validator is a
 * case-sensitive QRegExpValidator made from a Latin-1 pattern and owned by the parent it is given.
 */
#include "inputrules.h"

#include <QFont>
#include <QLineEdit>
#include <QLocale>
#include <QRegExp>
#include <QRegExpValidator>

namespace InputRules {

namespace {
const char DeviceNumberFontFamily[] = "黑体";
constexpr int DeviceNumberPointSize = 22;
} // namespace

QValidator *deviceNumberValidator(QObject *parent)
{
    return new QRegExpValidator(QRegExp(QString::fromLatin1(DeviceNumberPattern), Qt::CaseSensitive),
                                parent);
}

QValidator *positiveNumberValidator(QObject *parent)
{
    return new QRegExpValidator(QRegExp(QString::fromLatin1(PositiveNumberPattern), Qt::CaseSensitive),
                                parent);
}

void setupDeviceNumberEdit(QLineEdit *edit)
{
    edit->setFont(QFont(QString::fromUtf8(DeviceNumberFontFamily), DeviceNumberPointSize));
    edit->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    // Any earlier input mask is cleared, so only the maximum length and the validator limit what
    // can be typed.
    edit->setInputMask(QString());
    edit->setMaxLength(DeviceNumberMaxLength);
    // The edit is the validator's parent, so the validator is deleted with the edit.
    edit->setValidator(deviceNumberValidator(edit));
}

} // namespace InputRules
