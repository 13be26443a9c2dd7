#include "credentialstore.h"

#include "credentiallinereader.h"
#include "credentialtables.h"
#include "speakerlog.h"
#include "sqlitebulkwriter.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

Q_LOGGING_CATEGORY(lcCredStore, "speaker.credstore", QtInfoMsg)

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
// A line whose bytes are not UTF-8 (a file saved as GBK or Latin-1): its
// values would be stored altered and sent as "?", so it is left out.
const char NotUtf8Line[] = "[%1]:第%2行不是UTF-8编码,该行未导入!";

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

QString cellsForDebug(const CredentialCsv::ByteCells &cells)
{
    QStringList texts;
    for (const CredentialCsv::ByteCell &cell : cells)
        texts << QString::fromUtf8(cell.data, cell.size);
    return cellsForDebug(texts);
}

bool isAscii(const char *data, int size)
{
    for (int i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    }
    return true;
}

bool isUtf8(const char *data, int size)
{
    return isAscii(data, size) || CredentialLineReader::firstInvalidUtf8(data, size) < 0;
}

QString defaultConnectionName()
{
    return QLatin1String(QSqlDatabase::defaultConnection);
}

} // namespace

CredentialStore::CredentialStore(QObject *parent) : QObject(parent)
{
    // So that logLine can be queued to a window on another thread.
    qRegisterMetaType<CredentialStore::LineColour>();
}

void CredentialStore::closeConnection()
{
    const QString connection = defaultConnectionName();
    // Close an earlier import's connection before its file goes, so that the
    // file can be deleted everywhere and no query keeps writing to it.
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
}

void CredentialStore::openConnection()
{
    // Lookups run on the default connection, opened once the rows are
    // written and the writer's own handle on the file is closed.
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(CredentialTables::DriverName));
    db.setDatabaseName(QLatin1String(CredentialTables::DatabaseFileName));
    if (!db.open()) {
        qCDebug(lcCredStore) << "Error: Failed to connect database." << db.lastError().text();
        return;
    }
    qCDebug(lcCredStore) << "Succeed to connect database.";
}

bool CredentialStore::recreateDatabase(CredentialProfile profile, SqliteBulkWriter *writer)
{
    closeConnection();
    QFile::remove(QLatin1String(CredentialTables::DatabaseFileName));

    if (!writer->open(QLatin1String(CredentialTables::DatabaseFileName))) {
        qCDebug(lcCredStore) << "Error: Failed to connect database." << writer->errorString();
        return false;
    }
    // A file that could not be deleted still holds the table: creating it
    // fails, and its old rows are never taken for this run's.
    if (!writer->exec(CredentialTables::createStatement(profile).toLatin1().constData())) {
        qCDebug(lcCredStore) << "Error: Fail to create table." << writer->errorString();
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
    m_headerKey.clear();
    m_hasHeaderKey = false;
    // Rows go in through SQLite's C API; the Qt connection for the lookups
    // opens the file only after the writer has closed it, whatever the
    // outcome.
    SqliteBulkWriter writer;
    struct ConnectionAfterImport
    {
        CredentialStore *store;
        SqliteBulkWriter *writer;
        ~ConnectionAfterImport()
        {
            writer->close();
            store->openConnection();
        }
    } connectionAfterImport{this, &writer};
    const bool databaseReady = recreateDatabase(profile, &writer);

    // A cancelled file dialog gives an empty path.
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return result;

    if (!databaseReady || !writer.begin()) {
        if (databaseReady)
            qCDebug(lcCredStore) << "begin:" << writer.errorString();
        log(LineColour::Error, lines.databaseFailure);
        result.outcome = ImportOutcome::DatabaseFailure;
        return result;
    }

    // Ends the import: a header or database failure leaves nothing stored,
    // a validity failure keeps the rows before the bad line.
    const auto finish = [&](ImportOutcome outcome) {
        if (outcome == ImportOutcome::Imported || outcome == ImportOutcome::ValidityFailure) {
            if (!writer.commit()) {
                qCDebug(lcCredStore) << "commit:" << writer.errorString();
                writer.rollback();
                outcome = ImportOutcome::DatabaseFailure;
            }
        } else {
            writer.rollback();
        }
        switch (outcome) {
        case ImportOutcome::Imported:
            qCDebug(lcCredStore) << result.linesRead << "INSERT DATA OK.";
            log(LineColour::Plain, lines.success);
            break;
        case ImportOutcome::HeaderFailure:
            log(LineColour::Error, lines.headerFailure);
            break;
        case ImportOutcome::ValidityFailure:
            log(LineColour::Error, lines.validityFailure);
            break;
        case ImportOutcome::DatabaseFailure:
            log(LineColour::Error, lines.databaseFailure);
            break;
        case ImportOutcome::NotRead:
            break;
        }
        result.outcome = outcome;
        return result;
    };

    if (!writer.prepare(CredentialTables::insertStatement(profile).toLatin1().constData())) {
        qCDebug(lcCredStore) << "prepare:" << writer.errorString();
        return finish(ImportOutcome::DatabaseFailure);
    }

    // The provider files are ASCII; they are read as UTF-8, which also takes
    // the byte-order mark a spreadsheet may put in front of the header.
    // Lines stay bytes: cells are cut, checked and bound as they are read.
    // A file that fails halfway is taken as far as it could be read.
    CredentialLineReader in(&file, CredentialLineReader::Unbounded,
                            CredentialLineReader::OnReadError::EndOfFile);
    const bool selfHosted =
        profile == CredentialProfile::SelfHostedMqtt || profile == CredentialProfile::CustomMqtt;
    CredentialCsv::ByteCells cells;
    CredentialCsv::ByteCell values[CredentialCsv::MaxStoredValues];
    QByteArray server;
    const char *data;
    int size;
    // A line that is not UTF-8 is never stored: turned into U+FFFD its
    // values would differ from the provider's, and two device numbers that
    // differ only there would become one.
    const auto refuseNotUtf8 = [&] {
        qCDebug(lcCredStore) << "not UTF-8: line" << in.lineNumber();
        result.refusedLines << in.lineNumber();
        log(LineColour::Error, NotUtf8Line, {QString::number(in.lineNumber())});
    };
    while (in.next(&data, &size) == CredentialLineReader::Status::Line) {
        CredentialCsv::splitLine(data, size, &cells);
        switch (CredentialCsv::classifyLine(profile, result.linesRead, cells)) {
        case CredentialCsv::LineKind::Row: {
            if (!isUtf8(data, size)) {
                refuseNotUtf8();
                break;
            }
            const int count = CredentialCsv::storedValues(profile, cells, values, &server);
            for (int i = 0; i < count; ++i)
                writer.bind(i, values[i].data, values[i].size);
            if (!writer.insert()) {
                qCDebug(lcCredStore) << "insert:" << writer.errorString();
                return finish(ImportOutcome::DatabaseFailure);
            }
            if (selfHosted)
                qCDebug(lcSecrets) << "set:" << QString::fromUtf8(server);
            break;
        }
        case CredentialCsv::LineKind::Header: {
            // Its key cell names the column: a scan of that text is not a
            // device, whatever the lines below hold.
            const int key = CredentialCsv::keyCell(profile);
            if (key < cells.size()) {
                m_headerKey = QString::fromUtf8(cells.at(key).data, cells.at(key).size);
                m_hasHeaderKey = true;
            }
            break;
        }
        case CredentialCsv::LineKind::CommonRow: {
            // Every device of the file is sent with these values.
            if (!isUtf8(data, size)) {
                refuseNotUtf8();
                return finish(ImportOutcome::HeaderFailure);
            }
            QStringList texts;
            for (const CredentialCsv::ByteCell &cell : cells)
                texts << QString::fromUtf8(cell.data, cell.size);
            result.commonRow = CredentialCsv::commonRow(texts);
            result.hasCommonRow = true;
            break;
        }
        case CredentialCsv::LineKind::HeaderFailure:
            qCDebug(lcSecrets).noquote() << "list" << cellsForDebug(cells);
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
    const bool headerName = m_hasHeaderKey && deviceNumber == m_headerKey;
    if (headerName)
        qCDebug(lcCredStore) << "the header's key name is not a device number";
    if (db.isOpen() && !headerName) {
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
                qCDebug(lcSecrets) << "find data:" << cells;
                if (row)
                    *row = cells;
                found = true;
            }
        }
    }
    if (!found)
        log(LineColour::Error, NotFoundLine, {deviceNumber});
    return found;
}

void CredentialStore::log(LineColour colour, const char *format, const QStringList &values)
{
    emit logLine(colour, QString::fromUtf8(format), values);
}
