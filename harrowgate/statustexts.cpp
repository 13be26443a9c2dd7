#include "statustexts.h"

namespace StatusTexts {

QString readBackDifferent(const QString &fieldLabel)
{
    return QString::fromUtf8("回读校验失败：") + fieldLabel + QString::fromUtf8("与写入的不一致");
}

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

QString databaseValueNotText(const QString &columnName)
{
    return QString::fromUtf8("数据库列") + columnName + QString::fromUtf8("不是文本，未设置");
}

QString databaseValueMissing(const QString &columnName)
{
    return QString::fromUtf8("数据库列") + columnName + QString::fromUtf8("没有值，未设置");
}

QString identityInvalid(const QString &name, const QString &value)
{
    return name + QString::fromUtf8("有误（") + value + QString::fromUtf8("），未设置");
}

} // namespace StatusTexts
