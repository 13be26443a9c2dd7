#include "credentialstore.h"

#include "credentiallinereader.h"
#include "credentialtables.h"
#include "speakerlog.h"
#include "sqlitebulkwriter.h"
#include "utf8text.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

Q_LOGGING_CATEGORY(lcCredStore, "speaker.credstore", QtInfoMsg)

// What an import's lines say the file held: the success line names the
// profile's own tab, the failure lines the file layout (custom MQTT imports
// the self-hosted file).
struct Subjects
{
    const char *imported;
    const char *failed;
};

const Subjects AliyunSubjects = {"阿里云物联网套件三元素数据", "阿里云物联网套件三元素数据"};
const Subjects TencentSubjects = {"腾讯云物联网套件CSV数据", "腾讯云物联网套件CSV数据"};
const Subjects SelfHostedMqttSubjects = {"自建MQTT服务器CSV数据", "自建MQTT服务器CSV数据"};
const Subjects CustomMqttSubjects = {"自定义MQTT服务器CSV数据", "自建MQTT服务器CSV数据"};
const Subjects MqSubjects = {"微消息队列CSV数据", "微消息队列CSV数据"};

// After "[%1]:" and the subject. "%2" is a count, a line number or the
// missing names, "%3" the line bound in bytes.
const char ImportedText[] = "导入成功,共%2个设备!";
const char HeaderText[] = "导入失败,标题名称不正确!";
const char ValidityText[] = "导入失败,检查CSV文件的合法性!";
const char DatabaseText[] = "导入失败,数据库错误!";
const char EmptyFileText[] = "导入失败,文件为空!";
const char LineTooLongText[] = "导入失败,第%2行超过%3字节,文件未导入!";
// The Aliyun MQ for IoT file's second line: absent, or without the cells
// named by "%2".
const char CommonRowMissingText[] = "导入失败,缺少第2行的公共参数!";
const char CommonRowShortText[] = "导入失败,第2行的公共参数缺少%2!";

const char NotFoundLine[] = "[%1]:未找到设备编号:%2!";
// A line whose bytes are not UTF-8 (a file saved as GBK or Latin-1): its
// values would be stored altered and sent as "?", so it is left out.
const char NotUtf8Line[] = "[%1]:第%2行不是UTF-8编码,该行未导入!";
// A file saved in another encoding has such a line for every device: the
// first few are named, the rest counted in one line.
const char MoreNotUtf8Line[] = "[%1]:另有%2行不是UTF-8编码,均未导入!";
constexpr int NotUtf8LinesNamed = 10;

const Subjects &subjects(CredentialProfile profile)
{
    switch (profile) {
    case CredentialProfile::AliyunIot:
        return AliyunSubjects;
    case CredentialProfile::TencentIot:
        return TencentSubjects;
    case CredentialProfile::SelfHostedMqtt:
        break;
    case CredentialProfile::CustomMqtt:
        return CustomMqttSubjects;
    case CredentialProfile::AliyunMq:
        return MqSubjects;
    }
    return SelfHostedMqttSubjects;
}

QString outcomeFormat(const char *subject, const char *text)
{
    return QLatin1String("[%1]:") + QString::fromUtf8(subject) + QString::fromUtf8(text);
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
    return isAscii(data, size) || Utf8Text::firstInvalid(data, size) < 0;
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
    const Subjects &subject = subjects(profile);
    const auto failure = [&](const char *text) { return outcomeFormat(subject.failed, text); };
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
        log(LineColour::Error, failure(DatabaseText));
        result.outcome = ImportOutcome::DatabaseFailure;
        return result;
    }

    // Ends the import: a validity failure keeps the rows before the bad
    // line, any other failure leaves nothing stored.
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
        if (outcome != ImportOutcome::Imported && outcome != ImportOutcome::ValidityFailure)
            result.devicesStored = 0;
        // Every device of a refused file would be sent the common row's
        // values: it is not handed over.
        if (outcome == ImportOutcome::LineTooLong) {
            result.hasCommonRow = false;
            result.commonRow = {};
        }
        const int unnamed = result.refusedLineCount - result.refusedLines.size();
        if (unnamed > 0)
            log(LineColour::Error, QString::fromUtf8(MoreNotUtf8Line), {QString::number(unnamed)});
        switch (outcome) {
        case ImportOutcome::Imported:
            qCDebug(lcCredStore) << result.linesRead << "INSERT DATA OK.";
            log(LineColour::Plain, outcomeFormat(subject.imported, ImportedText),
                {QString::number(result.devicesStored)});
            break;
        case ImportOutcome::HeaderFailure:
            log(LineColour::Error, failure(HeaderText));
            break;
        case ImportOutcome::ValidityFailure:
            log(LineColour::Error, failure(ValidityText));
            break;
        case ImportOutcome::DatabaseFailure:
            log(LineColour::Error, failure(DatabaseText));
            break;
        case ImportOutcome::EmptyFile:
            log(LineColour::Error, failure(EmptyFileText));
            break;
        case ImportOutcome::CommonRowFailure:
            // A second line has one cell at least: all five missing means
            // there is none.
            if (result.missingCommonCells.size() == CredentialCsv::missingCommonCells(0).size())
                log(LineColour::Error, failure(CommonRowMissingText));
            else
                log(LineColour::Error, failure(CommonRowShortText),
                    {result.missingCommonCells.join(QString::fromUtf8("、"))});
            break;
        case ImportOutcome::LineTooLong:
            log(LineColour::Error, failure(LineTooLongText),
                {QString::number(result.failedLine), QString::number(CredentialCsv::MaxLineBytes)});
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
    // A line is never held beyond the bound, however long it is in the
    // file. A file that fails halfway is taken as far as it could be read.
    CredentialLineReader in(&file, CredentialCsv::MaxLineBytes,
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
        ++result.refusedLineCount;
        if (result.refusedLines.size() >= NotUtf8LinesNamed)
            return;
        result.refusedLines << in.lineNumber();
        log(LineColour::Error, QString::fromUtf8(NotUtf8Line), {QString::number(in.lineNumber())});
    };
    // A first line that is blank and the last (a file of a line end or a
    // byte-order mark alone): the file is empty, its header not misnamed.
    // The import ends either way, so the look ahead costs nothing.
    const auto onlyBlankLine = [&] {
        return result.linesRead == 0 && size == 0 &&
               in.next(&data, &size) == CredentialLineReader::Status::End;
    };
    CredentialLineReader::Status status;
    while ((status = in.next(&data, &size)) == CredentialLineReader::Status::Line) {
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
            ++result.devicesStored;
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
                return finish(ImportOutcome::ValidityFailure);
            }
            QStringList texts;
            for (const CredentialCsv::ByteCell &cell : cells)
                texts << QString::fromUtf8(cell.data, cell.size);
            result.commonRow = CredentialCsv::commonRow(texts);
            result.hasCommonRow = true;
            break;
        }
        case CredentialCsv::LineKind::CommonRowShort:
            qCDebug(lcCredStore) << "common row size:" << cells.size();
            result.missingCommonCells = CredentialCsv::missingCommonCells(int(cells.size()));
            return finish(ImportOutcome::CommonRowFailure);
        case CredentialCsv::LineKind::HeaderFailure:
            if (onlyBlankLine())
                return finish(ImportOutcome::EmptyFile);
            qCDebug(lcSecrets).noquote() << "list" << cellsForDebug(cells);
            return finish(ImportOutcome::HeaderFailure);
        case CredentialCsv::LineKind::ValidityFailure:
            if (onlyBlankLine())
                return finish(ImportOutcome::EmptyFile);
            qCDebug(lcCredStore) << "size:" << cells.size();
            return finish(ImportOutcome::ValidityFailure);
        }
        ++result.linesRead;
    }
    if (status == CredentialLineReader::Status::TooLong) {
        qCDebug(lcCredStore) << "line" << in.lineNumber() << "longer than"
                             << CredentialCsv::MaxLineBytes << "bytes";
        result.failedLine = in.lineNumber();
        return finish(ImportOutcome::LineTooLong);
    }

    // An empty file has no header to pass, and an Aliyun MQ for IoT file
    // without its common row would leave every device without a group id.
    if (result.linesRead == 0) {
        qCDebug(lcCredStore) << "empty file";
        return finish(ImportOutcome::EmptyFile);
    }
    if (profile == CredentialProfile::AliyunMq && !result.hasCommonRow) {
        qCDebug(lcCredStore) << "no common row";
        result.missingCommonCells = CredentialCsv::missingCommonCells(0);
        return finish(ImportOutcome::CommonRowFailure);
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
        log(LineColour::Error, QString::fromUtf8(NotFoundLine), {deviceNumber});
    return found;
}

void CredentialStore::log(LineColour colour, const QString &format, const QStringList &values)
{
    emit logLine(colour, format, values);
}
