#include "statustexts.h"

namespace StatusTexts {

QString invalidCharacters(const QString &fieldLabel)
{
    return fieldLabel + QString::fromUtf8("含有非法字符");
}

QString uncarriedCharacters(const QString &fieldLabel)
{
    return fieldLabel + QString::fromUtf8("含有无法发送的字符");
}

QString serverWithoutComma(const QString &fieldLabel)
{
    return fieldLabel + QString::fromUtf8("格式错误，应为\"端口,地址\"");
}

} // namespace StatusTexts
