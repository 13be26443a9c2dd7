#pragma once

#include <QString>

class QLineEdit;
class QObject;
class QValidator;
class QWidget;

// Input rules shared by the tools' line edits.
namespace InputRules {

// Device numbers: the tools have always written the class with the member
// "_-+", which their first regular-expression engine read as the range
// '+'..'_', so ';', '?', '[', '\\' and friends are admitted too. Written here
// the right way round ("+-_"), as Perl-style engines require, for the same
// characters.
inline constexpr char DeviceNumberPattern[] = "^[A-Za-z0-9`~!@#$%^&*()+-_=<>,.\\/]+$";
inline constexpr char PositiveNumberPattern[] = "^[0-9]*[1-9][0-9]*$";
inline constexpr int DeviceNumberMaxLength = 128;

// A validator that admits text matched by the pattern as a whole (a
// Perl-compatible expression, case-sensitive) and a beginning of it.
QValidator *patternValidator(const char *pattern, QObject *parent);
QValidator *deviceNumberValidator(QObject *parent);
QValidator *positiveNumberValidator(QObject *parent);

// Validator, at most 128 characters, empty input mask, Chinese/China locale,
// "黑体" 22 pt: the scanner's target field.
void setupDeviceNumberEdit(QLineEdit *edit);

// Whether the widget takes typed text: an enabled, editable line edit, text
// editor, spin box or combo box.
bool takesTypedText(const QWidget *widget);

// Readies the scanner's field for the next number: focused, its text
// selected so the scan replaces it.
void focusForScan(QLineEdit *edit);

// The same for events the operator did not cause (a device plugged in, a
// command's reply): does nothing while the operator types in another field
// of the window, whose keys would otherwise land in the number. Returns
// whether the field took the focus.
bool offerFocusForScan(QLineEdit *edit);

} // namespace InputRules
