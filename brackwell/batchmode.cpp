#include "batchmode.h"

#include "credentiallinereader.h"
#include "inputrules.h"

#include <QFile>
#include <QScopedPointer>
#include <QValidator>

namespace BatchMode {

namespace {

// No settings line is anywhere near this long.
constexpr int MaxLineBytes = 1 << 20;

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

bool readTcpBatchFile(const QString &path, int maxLength, TcpSettings *settings)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    // The first line as checked UTF-8, bounded: a stray byte is refused, not
    // dropped or turned into U+FFFD, and a file without a line end in sight
    // is not loaded whole.
    CredentialLineReader in(&file, MaxLineBytes);
    QString line;
    if (in.nextText(&line) != CredentialLineReader::Status::Line)
        return false;
    const QStringList cells = line.split(QLatin1Char(','));
    if (cells.size() != 3)
        return false;
    // The fields refuse such values when typed; a file must not slip past
    // them into every speaker of the batch.
    QScopedPointer<QValidator> positive(InputRules::positiveNumberValidator(nullptr));
    QScopedPointer<QValidator> text(InputRules::deviceNumberValidator(nullptr));
    if (!acceptable(positive.data(), cells.at(0)) || !acceptable(text.data(), cells.at(1)) ||
        !acceptable(text.data(), cells.at(2)))
        return false;
    const QString server = cells.at(1) + QLatin1Char(',') + cells.at(2);
    if (cells.at(0).size() > maxLength || server.size() > maxLength)
        return false;
    settings->keepAlive = cells.at(0);
    settings->server = server;
    return true;
}

} // namespace BatchMode
