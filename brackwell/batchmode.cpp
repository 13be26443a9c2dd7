#include "batchmode.h"

#include "credentialcsv.h"
#include "credentiallinereader.h"
#include "inputrules.h"

#include <QFile>
#include <QScopedPointer>
#include <QValidator>

namespace BatchMode {

namespace {

// No settings line is anywhere near this long; the credential files have
// the same bound.
constexpr int MaxLineBytes = CredentialCsv::MaxLineBytes;

// The cells of the settings line, as the operator's lines name them.
const char *const TcpColumns[] = {"心跳包上传间隔", "服务器端口", "服务器地址"};
constexpr int TcpCells = 3;
enum TcpCell
{
    KeepAlive,
    Port,
    Host
};

// The operator's reasons; the line is always the first.
const char EmptyFileText[] = "文件为空";
const char NotUtf8Text[] = "第1行不是UTF-8编码";
const char TooLongText[] = "第1行超过%1字节";
const char ReadErrorText[] = "文件读取失败";
const char CellCountText[] = "第1行应为3列(%1),实际为%2列";
const char CellRuleText[] = "第1行第%1列(%2)的值“%3”不符合规则:%4";
const char PositiveRule[] = "应为正整数";
const char TextRule[] = "只能由字母、数字和英文符号组成,不能为空";
const char KeepAliveLengthText[] = "第1行第1列(%1)超过%2个字符";
const char ServerLengthText[] = "第1行的%1和%2合起来超过%3个字符";

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

bool acceptable(QValidator *validator, QString text)
{
    int position = 0;
    return validator->validate(text, position) == QValidator::Acceptable;
}

} // namespace

void fill(const CloudProfile &profile, const QStringList &row, const QString &groupId,
          ProfileValues *values)
{
    for (const CloudProfile::Fill &f : profile.batch.fills) {
        const QString cell = row.value(f.column);
        values->insert(f.field,
                       f.afterGroupId ? groupId + QLatin1String(ClientIdSeparator) + cell : cell);
    }
}

OperatorLog::Colour logColour(CredentialStore::LineColour colour)
{
    switch (colour) {
    case CredentialStore::LineColour::Error:
        return OperatorLog::Colour::Error;
    case CredentialStore::LineColour::Plain:
        break;
    }
    return OperatorLog::Colour::Plain;
}

bool lookup(CredentialStore *store, const CloudProfile &profile, const QString &groupId,
            ProfileValues *values)
{
    if (!profile.batch.lookup || !store)
        return false;
    QStringList row;
    if (!store->lookupCredentials(profile.batch.credentials, values->value(profile.batch.keyField),
                                  &row))
        return false;
    fill(profile, row, groupId, values);
    return true;
}

bool readTcpBatchFile(const QString &path, int maxLength, TcpSettings *settings, QString *problem)
{
    QString unused;
    QString &why = problem ? *problem : unused;
    why.clear();
    QFile file(path);
    if (path.isEmpty())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        why = u(ReadErrorText);
        return false;
    }
    // The first line as checked UTF-8, bounded: a stray byte is refused, not
    // dropped or turned into U+FFFD, and a file without a line end in sight
    // is not loaded whole.
    CredentialLineReader in(&file, MaxLineBytes);
    QString line;
    switch (in.nextText(&line)) {
    case CredentialLineReader::Status::Line:
        break;
    case CredentialLineReader::Status::End:
        why = u(EmptyFileText);
        return false;
    case CredentialLineReader::Status::TooLong:
        why = u(TooLongText).arg(MaxLineBytes);
        return false;
    case CredentialLineReader::Status::NotUtf8:
        why = u(NotUtf8Text);
        return false;
    case CredentialLineReader::Status::ReadError:
        why = u(ReadErrorText);
        return false;
    }
    const QStringList cells = line.split(QLatin1Char(','));
    if (cells.size() != TcpCells) {
        QStringList columns;
        for (const char *column : TcpColumns)
            columns << u(column);
        why = u(CellCountText).arg(columns.join(QLatin1Char(','))).arg(cells.size());
        return false;
    }
    // The fields refuse such values when typed; a file must not slip past
    // them into every speaker of the batch.
    QScopedPointer<QValidator> positive(InputRules::positiveNumberValidator(nullptr));
    QScopedPointer<QValidator> text(InputRules::deviceNumberValidator(nullptr));
    for (int cell = 0; cell < TcpCells; ++cell) {
        const bool number = cell == KeepAlive;
        if (acceptable(number ? positive.data() : text.data(), cells.at(cell)))
            continue;
        why = u(CellRuleText)
                  .arg(cell + 1)
                  .arg(u(TcpColumns[cell]), cells.at(cell), u(number ? PositiveRule : TextRule));
        return false;
    }
    const QString server = cells.at(Port) + QLatin1Char(',') + cells.at(Host);
    if (cells.at(KeepAlive).size() > maxLength) {
        why = u(KeepAliveLengthText).arg(u(TcpColumns[KeepAlive])).arg(maxLength);
        return false;
    }
    if (server.size() > maxLength) {
        why = u(ServerLengthText).arg(u(TcpColumns[Port]), u(TcpColumns[Host])).arg(maxLength);
        return false;
    }
    settings->keepAlive = cells.at(KeepAlive);
    settings->server = server;
    return true;
}

} // namespace BatchMode
