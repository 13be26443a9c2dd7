#include "credentialstore.h"

#include "credentialtables.h"
#include "operatorlog.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextEdit>
#include <QTextStream>
#include <QTime>

namespace {

Q_LOGGING_CATEGORY(lcCredStore, "credstore")

struct OutcomeLines
{
    const char *success;
    const char *headerFailure;
    const char *validityFailure;
    const char *databaseFailure;
};

const OutcomeLines AliyunLines = {
    "[%1]:阿里云物联网套件三元素数据导入成功!",
    "[%1]:阿里云物联网套件三元素数据导入失败,标题名称不正确!",
    "[%1]:阿里云物联网套件三元素数据导入失败,检查CSV文件的合法性!",
    "[%1]:阿里云物联网套件三元素数据导入失败,数据库错误!",
};
const OutcomeLines TencentLines = {
    "[%1]:腾讯云物联网套件CSV数据导入成功!",
    "[%1]:腾讯云物联网套件CSV数据导入失败,标题名称不正确!",
    "[%1]:腾讯云物联网套件CSV数据导入失败,检查CSV文件的合法性!",
    "[%1]:腾讯云物联网套件CSV数据导入失败,数据库错误!",
};
const OutcomeLines SelfHostedMqttLines = {
    "[%1]:自建MQTT服务器CSV数据导入成功!",
    "[%1]:自建MQTT服务器CSV数据导入失败,标题名称不正确!",
    "[%1]:自建MQTT服务器CSV数据导入失败,检查CSV文件的合法性!",
    "[%1]:自建MQTT服务器CSV数据导入失败,数据库错误!",
};
// Custom MQTT imports the self-hosted file; only its success line is its own.
const OutcomeLines CustomMqttLines = {
    "[%1]:自定义MQTT服务器CSV数据导入成功!",
    SelfHostedMqttLines.headerFailure,
    SelfHostedMqttLines.validityFailure,
    SelfHostedMqttLines.databaseFailure,
};
const OutcomeLines MqLines = {
    "[%1]:微消息队列CSV数据导入成功!",
    "[%1]:微消息队列CSV数据导入失败,标题名称不正确!",
    "[%1]:微消息队列CSV数据导入失败,检查CSV文件的合法性!",
    "[%1]:微消息队列CSV数据导入失败,数据库错误!",
};

const char NotFoundLine[] = "[%1]:未找到设备编号:%2!";

const OutcomeLines &outcomeLines(CredentialProfile profile)
{
    switch (profile) {
    case CredentialProfile::AliyunIot:
        return AliyunLines;
    case CredentialProfile::TencentIot:
        return TencentLines;
    case CredentialProfile::SelfHostedMqtt:
        break;
    case CredentialProfile::CustomMqtt:
        return CustomMqttLines;
    case CredentialProfile::AliyunMq:
        return MqLines;
    }
    return SelfHostedMqttLines;
}

// A hostile file can put megabytes into one line; the debug output gets a
// look at its start only.
constexpr int DebugCellLimit = 8;
constexpr int DebugCellWidth = 64;

QString cellsForDebug(const QStringList &cells)
{
    QStringList shown;
    for (int i = 0; i < cells.size() && i < DebugCellLimit; ++i) {
        const QString &cell = cells.at(i);
        shown << (cell.size() > DebugCellWidth ? cell.left(DebugCellWidth) + QLatin1String("...")
                                               : cell);
    }
    if (cells.size() > DebugCellLimit)
        shown << QStringLiteral("... (%1 cells)").arg(cells.size());
    return shown.join(QLatin1String(", "));
}

QString defaultConnectionName()
{
    return QLatin1String(QSqlDatabase::defaultConnection);
}

} // namespace

CredentialStore::CredentialStore(QTextEdit *logPane, QObject *parent)
    : QObject(parent), m_logPane(logPane)
{
}

bool CredentialStore::recreateDatabase(CredentialProfile profile)
{
    const QString connection = defaultConnectionName();
    // Close an earlier import's connection before its file goes, so that the
    // file can be deleted everywhere and no query keeps writing to it.
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
    QFile::remove(QLatin1String(CredentialTables::DatabaseFileName));

    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(CredentialTables::DriverName));
    db.setDatabaseName(QLatin1String(CredentialTables::DatabaseFileName));
    if (!db.open()) {
        qCDebug(lcCredStore) << "Error: Failed to connect database." << db.lastError().text();
        return false;
    }
    qCDebug(lcCredStore) << "Succeed to connect database.";

    QSqlQuery create(db);
    // A file that could not be deleted still holds the table: creating it
    // fails, and its old rows are never taken for this run's.
    if (!create.exec(CredentialTables::createStatement(profile))) {
        qCDebug(lcCredStore) << "Error: Fail to create table." << create.lastError().text();
        return false;
    }
    qCDebug(lcCredStore) << "Table created!";
    return true;
}

CredentialImport CredentialStore::importCredentialCsv(CredentialProfile profile,
                                                      const QString &path)
{
    CredentialImport result;
    const OutcomeLines &lines = outcomeLines(profile);
    const bool databaseReady = recreateDatabase(profile);

    // A cancelled file dialog gives an empty path.
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return result;

    QSqlDatabase db = QSqlDatabase::database(defaultConnectionName(), false);
    if (!databaseReady || !db.transaction()) {
        logLine(true, lines.databaseFailure);
        result.outcome = ImportOutcome::DatabaseFailure;
        return result;
    }

    QSqlQuery insert(db);
    // Ends the import: a header or database failure leaves nothing stored,
    // a validity failure keeps the rows before the bad line.
    const auto finish = [&](ImportOutcome outcome) {
        insert.finish();
        if (outcome == ImportOutcome::Imported || outcome == ImportOutcome::ValidityFailure) {
            if (!db.commit()) {
                qCDebug(lcCredStore) << "commit:" << db.lastError().text();
                db.rollback();
                outcome = ImportOutcome::DatabaseFailure;
            }
        } else {
            db.rollback();
        }
        switch (outcome) {
        case ImportOutcome::Imported:
            qCDebug(lcCredStore) << result.linesRead << "INSERT DATA OK.";
            logLine(false, lines.success);
            break;
        case ImportOutcome::HeaderFailure:
            logLine(true, lines.headerFailure);
            break;
        case ImportOutcome::ValidityFailure:
            logLine(true, lines.validityFailure);
            break;
        case ImportOutcome::DatabaseFailure:
            logLine(true, lines.databaseFailure);
            break;
        case ImportOutcome::NotRead:
            break;
        }
        result.outcome = outcome;
        return result;
    };

    if (!insert.prepare(CredentialTables::insertStatement(profile))) {
        qCDebug(lcCredStore) << "prepare:" << insert.lastError().text();
        return finish(ImportOutcome::DatabaseFailure);
    }

    // The provider files are ASCII; reading them as UTF-8 also takes the
    // byte-order mark a spreadsheet may put in front of the header.
    QTextStream in(&file);
    in.setCodec("UTF-8");
    const bool selfHosted =
        profile == CredentialProfile::SelfHostedMqtt || profile == CredentialProfile::CustomMqtt;
    while (!in.atEnd()) {
        const QStringList cells = CredentialCsv::splitLine(in.readLine());
        switch (CredentialCsv::classifyLine(profile, result.linesRead, cells)) {
        case CredentialCsv::LineKind::Row: {
            const QStringList values = CredentialCsv::storedValues(profile, cells);
            for (int i = 0; i < values.size(); ++i)
                insert.bindValue(i, values.at(i));
            if (!insert.exec()) {
                qCDebug(lcCredStore) << "insert:" << insert.lastError().text();
                return finish(ImportOutcome::DatabaseFailure);
            }
            if (selfHosted)
                qCDebug(lcCredStore) << "set:" << values.at(CredentialTables::MqttColumn::Server);
            break;
        }
        case CredentialCsv::LineKind::Skipped:
            break;
        case CredentialCsv::LineKind::CommonRow:
            result.commonRow = CredentialCsv::commonRow(cells);
            result.hasCommonRow = true;
            break;
        case CredentialCsv::LineKind::HeaderFailure:
            qCDebug(lcCredStore).noquote() << "list" << cellsForDebug(cells);
            return finish(ImportOutcome::HeaderFailure);
        case CredentialCsv::LineKind::ValidityFailure:
            qCDebug(lcCredStore) << "size:" << cells.size();
            return finish(ImportOutcome::ValidityFailure);
        }
        ++result.linesRead;
    }

    // An empty file has no header to pass, and an Aliyun MQ for IoT file
    // without its common row would leave every device without a group id.
    if (result.linesRead == 0 || (profile == CredentialProfile::AliyunMq && !result.hasCommonRow)) {
        qCDebug(lcCredStore) << "list" << result.linesRead << "lines";
        return finish(ImportOutcome::HeaderFailure);
    }
    return finish(ImportOutcome::Imported);
}

bool CredentialStore::lookupCredentials(CredentialProfile profile, const QString &deviceNumber,
                                        QStringList *row)
{
    const QString connection = defaultConnectionName();
    bool found = false;
    // Before any import there is no connection and nothing to find.
    const QSqlDatabase db = QSqlDatabase::contains(connection)
                                ? QSqlDatabase::database(connection, false)
                                : QSqlDatabase();
    if (db.isOpen()) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // The number is bound, never pasted into the statement: a quote in
        // it is a character to match, not SQL.
        if (query.prepare(CredentialTables::selectStatement(profile))) {
            query.addBindValue(deviceNumber);
            if (query.exec() && query.next()) {
                const QSqlRecord record = query.record();
                QStringList cells;
                for (int i = 0; i < record.count(); ++i)
                    cells << record.value(i).toString();
                qCDebug(lcCredStore) << "find data:" << cells;
                if (row)
                    *row = cells;
                found = true;
            }
        }
    }
    if (!found)
        logLine(true, NotFoundLine, {deviceNumber});
    return found;
}

void CredentialStore::logLine(bool error, const char *format, const QStringList &values)
{
    const QString line =
        OperatorLog::compose(error ? OperatorLog::Colour::Error : OperatorLog::Colour::Plain,
                             QString::fromUtf8(format), values, QTime::currentTime());
    OperatorLog::appendLine(m_logPane, line);
    emit lineLogged(line);
}
