/*
 * Builds the status-line texts that carry a name or a number; the fixed texts are constants in the
 * header. Each function joins UTF-8 literals around its argument, so the argument appears exactly
 * as given, with no quoting or escaping.
 */
#include "statustexts.h"

namespace StatusTexts {

QString readBackDifferent(const QString &fieldLabel)
{
    // The field label sits in the middle, after the same prefix that ReadBackMissing begins with.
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
    // The column name comes from the database and is put in unchanged; the three column texts
    // share this lead-in and differ only in their endings.
    return QString::fromUtf8("数据库列") + columnName + QString::fromUtf8("不是文本，未设置");
}

QString databaseValueMissing(const QString &columnName)
{
    return QString::fromUtf8("数据库列") + columnName + QString::fromUtf8("没有值，未设置");
}

QString databaseValueEmpty(const QString &columnName)
{
    return QString::fromUtf8("数据库列") + columnName + QString::fromUtf8("为空，未设置");
}

QString databaseLoaded(const QString &fileName, qint64 profiles)
{
    // QString::number writes the row count in full digits, with no grouping.
    return QString::fromUtf8("已加载数据库") + fileName + QString::fromUtf8("，共") +
           QString::number(profiles) + QString::fromUtf8("条配置");
}

QString notInDatabase(const QString &deviceNumber)
{
    return QString::fromUtf8("设备号") + deviceNumber + QString::fromUtf8("不在数据库中");
}

QString databaseFileMissing(const QString &fileName)
{
    return QString::fromUtf8("找不到数据库文件") + fileName;
}

QString notADatabase(const QString &fileName)
{
    return fileName + QString::fromUtf8("不是数据库文件");
}

QString databaseWithoutTable(const QString &fileName)
{
    return fileName + QString::fromUtf8("中没有MQTT表");
}

QString databaseWrongColumns(const QString &fileName, int columns)
{
    // The required column count is passed in, but the key column's name is written into the
    // literal, so it has to match MqttDatabase::KeyColumn.
    return fileName + QString::fromUtf8("的MQTT表列不符，需有QRcode列，至少") +
           QString::number(columns) + QString::fromUtf8("列");
}

QString databaseUnreadable(const QString &fileName)
{
    return fileName + QString::fromUtf8("读取失败");
}

QString identityInvalid(const QString &name, const QString &value)
{
    // The value stands between full-width parentheses, so an empty value still shows as an empty
    // pair.
    return name + QString::fromUtf8("有误（") + value + QString::fromUtf8("），未设置");
}

} // namespace StatusTexts
