// The credential store against real CSV files on disk and the real SQLite
// file "IotDataBase.db" in the test's working directory.
#include "credentiallinereader.h"
#include "credentialstore.h"
#include "operatorlog.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QtTest>

using Rows = QList<QStringList>;
Q_DECLARE_METATYPE(CredentialProfile)
Q_DECLARE_METATYPE(ImportOutcome)

namespace {

// Relative path, so it resolves against the test's working directory. init() deletes it before
// every test function and every data row. readDatabaseFile() opens the same path through its own
// connection.
const char DatabaseFile[] = "IotDataBase.db";

// The outcome lines as the operator log receives them, "%1" standing for the
// time of day.
QString u(const char *s)
{
    // Converts the UTF-8 literals below to QString. It keeps the expected log lines byte for byte
    // equal to what the store sends.
    return QString::fromUtf8(s);
}

// Error lines come back from OperatorLog::compose() in this font wrapper, so every expected
// failure line is built through red(). Success lines stay plain.
QString red(const QString &s)
{
    return QStringLiteral("<font color=\"#FF0000\">") + s + QStringLiteral("</font>");
}

// Overload so the literal failure lines below can be written directly, without wrapping each in
// u().
QString red(const char *s)
{
    return red(u(s));
}

// "%2" in a success line is the number of devices stored; see withCount().
const QString AliyunOk = u("[%1]:阿里云物联网套件三元素数据导入成功,共%2个设备!");
// The header, validity, database and empty-file failure lines all take red() and so end up
// wrapped. The success lines above and below them do not.
const QString AliyunHeader = red("[%1]:阿里云物联网套件三元素数据导入失败,标题名称不正确!");
const QString AliyunInvalid = red("[%1]:阿里云物联网套件三元素数据导入失败,检查CSV文件的合法性!");
const QString AliyunDatabase = red("[%1]:阿里云物联网套件三元素数据导入失败,数据库错误!");
const QString TencentOk = u("[%1]:腾讯云物联网套件CSV数据导入成功,共%2个设备!");
const QString TencentHeader = red("[%1]:腾讯云物联网套件CSV数据导入失败,标题名称不正确!");
const QString TencentInvalid = red("[%1]:腾讯云物联网套件CSV数据导入失败,检查CSV文件的合法性!");
const QString MqttOk = u("[%1]:自建MQTT服务器CSV数据导入成功,共%2个设备!");
// Only a custom success has a text of its own. The custom rows in import_data, and the one in
// longLineRefused_data, expect the self-hosted lines for empty, header, validity and too-long
// failures.
const QString CustomOk = u("[%1]:自定义MQTT服务器CSV数据导入成功,共%2个设备!");
const QString MqttHeader = red("[%1]:自建MQTT服务器CSV数据导入失败,标题名称不正确!");
const QString MqttInvalid = red("[%1]:自建MQTT服务器CSV数据导入失败,检查CSV文件的合法性!");
const QString MqOk = u("[%1]:微消息队列CSV数据导入成功,共%2个设备!");
const QString MqHeader = red("[%1]:微消息队列CSV数据导入失败,标题名称不正确!");
const QString MqInvalid = red("[%1]:微消息队列CSV数据导入失败,检查CSV文件的合法性!");
const QString AliyunEmpty = red("[%1]:阿里云物联网套件三元素数据导入失败,文件为空!");
const QString TencentEmpty = red("[%1]:腾讯云物联网套件CSV数据导入失败,文件为空!");
const QString MqttEmpty = red("[%1]:自建MQTT服务器CSV数据导入失败,文件为空!");
const QString MqEmpty = red("[%1]:微消息队列CSV数据导入失败,文件为空!");
// Used when the header is correct but the file ends before the second line that should hold the
// common parameters.
const QString MqCommonMissing = red("[%1]:微消息队列CSV数据导入失败,缺少第2行的公共参数!");

// The Aliyun MQ for IoT common row without the named cells.
QString mqCommonShort(const char *missing)
{
    // The argument lists the missing cells in header order, joined by "、". For example, a common
    // row of "i,t,g,a" misses only "AccessKey Secret".
    return red(u("[%1]:微消息队列CSV数据导入失败,第2行的公共参数缺少") + u(missing) +
               QLatin1Char('!'));
}

// The file refused for a line longer than 1 MiB; subject as in the lines above.
QString tooLong(const char *subject, int line)
{
    // The subject is the same phrase as in the other lines of that profile. The line number is
    // 1-based and counts the header, so the third line of a file gives tooLong(subject, 3). The
    // 1048576 bytes equal the 1024 * 1024 bound used in longLineRefused_data.
    return red(u("[%1]:") + u(subject) + u("导入失败,第") + QString::number(line) +
               u("行超过1048576字节,文件未导入!"));
}

// A success line with its count of stored devices.
QString withCount(QString line, int devices)
{
    // Replaces every "%2". Failure lines have no "%2" and come back unchanged, so import() can
    // pass any expected line through here. For example, withCount(AliyunOk, 2) ends in "共2个设备!".
    return line.replace(QLatin1String("%2"), QString::number(devices));
}

// A line left out because its bytes are not UTF-8.
QString notUtf8(int line)
{
    return red(u("[%1]:第") + QString::number(line) + u("行不是UTF-8编码,该行未导入!"));
}

// The number is inserted as given. The "markup in the number" row expects it already HTML-escaped,
// because the composed pane line escapes the values it receives.
QString notFound(const QString &number)
{
    return red(u("[%1]:未找到设备编号:") + number + QLatin1Char('!'));
}

// Replaces the line's time stamp by "%1" after checking its form.
QString withoutTime(const QString &line)
{
    // Static so that the pattern is compiled once for all calls. Only the first "[hh:mm:ss]" is
    // replaced. A line without a stamp comes back unchanged, so it then differs from the expected
    // "[%1]" text and the comparison fails.
    static const QRegularExpression stamp(QStringLiteral("\\[\\d\\d:\\d\\d:\\d\\d\\]"));
    QString out = line;
    const QRegularExpressionMatch m = stamp.match(out);
    if (m.hasMatch())
        out.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("[%1]"));
    return out;
}

// The window shows the store's lines in the operator log pane, errors in red.
OperatorLog::Colour paneColour(CredentialStore::LineColour colour)
{
    // Only the Error colour maps to the pane's error colour. Every other LineColour is shown
    // plain.
    return colour == CredentialStore::LineColour::Error ? OperatorLog::Colour::Error
                                                        : OperatorLog::Colour::Plain;
}

// The lines as the pane receives them, composed from the logLine signals.
QStringList loggedLines(const QSignalSpy &spy)
{
    QStringList lines;
    for (const QList<QVariant> &args : spy) {
        // Each spy entry holds the signal's colour, format and values. They are composed as the
        // pane would show them at the current time, and the stamp is then reset to "[%1]", so the
        // expected lines do not depend on the clock.
        lines << withoutTime(OperatorLog::compose(
            paneColour(args.at(0).value<CredentialStore::LineColour>()), args.at(1).toString(),
            args.at(2).toStringList(), QTime::currentTime()));
    }
    return lines;
}

// Maps each profile to the table its import is expected to create. Self-hosted and custom MQTT
// share "USERMQTT", which is why a custom lookup finds a custom import's rows.
QString tableOf(CredentialProfile profile)
{
    switch (profile) {
    case CredentialProfile::AliyunIot:
        return QStringLiteral("Aliyun");
    case CredentialProfile::TencentIot:
        return QStringLiteral("TXMQTT");
    case CredentialProfile::SelfHostedMqtt:
    case CredentialProfile::CustomMqtt:
        return QStringLiteral("USERMQTT");
    case CredentialProfile::AliyunMq:
        return QStringLiteral("MICRO");
    }
    // Reached only for a value outside the listed enumerators. The empty name then matches no
    // table.
    return {};
}

// Reads the database file through a connection of its own, so that what is
// seen is what was committed to the file.
struct FileContents
{
    // Every table in the file. The tests expect exactly one, the table of the last import.
    QStringList tables;
    // All cells as strings, in rowid order, which is the order the store inserted them.
    Rows rows;
};

// Opens its own read-only connection named "check" inside an inner scope. The QSqlDatabase and
// QSqlQuery objects are destroyed before removeDatabase(), which Qt expects for a connection that
// is no longer in use. If the file cannot be opened, both lists come back empty.
FileContents readDatabaseFile(const QString &table)
{
    const QString name = QStringLiteral("check");
    FileContents contents;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QLatin1String(DatabaseFile));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
            while (q.next())
                contents.tables << q.value(0).toString();
            // When the table does not exist, the query fails, next() returns false at once, and
            // rows stays empty.
            q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table));
            while (q.next()) {
                QStringList row;
                // Reads the column count from each record, so the same code reads four-, five- and
                // two-column tables.
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i).toString();
                contents.rows << row;
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return contents;
}

// Has no final line end. The "no final line end" row relies on this, and appending "\n..." in
// lookup_data ends SN002's line before the next one starts.
const QByteArray AliyunFile = "QRCode,DeviceName,DeviceSecret,ProductKey\n"
                              "SN001,dev1,sec1,pk1\n"
                              "SN002,dev2,sec2,pk2";
const QByteArray TencentFile = "DeviceName,DevicePSK,ProductID,QRCode\n"
                               "dev1,psk1,pid1,SN001\n"
                               "dev2,psk2,pid2,SN002\n";
const QByteArray MqttFile = "QRCode,server,port,username,password,topic\n"
                            "SN001,mqtt.example.com,1883,user1,pass1,speaker/SN001\n"
                            "SN002,10.0.0.7,8883,user2,pass2,speaker/SN002\n";
const QByteArray MqFile = "ID,Topic,GroudId,AccessKey ID,AccessKey Secret\n"
                          "post-cn-abc,speaker/pay,GID_SPK,AKID01,AKSECRET01\n"
                          "sn-1,SN001,,,\n"
                          "sn-2,SN002,x,y,z\n";
// The cells of MqFile's second line, in the order import() reads them from the result's commonRow.
const QStringList MqCommon{"post-cn-abc", "speaker/pay", "GID_SPK", "AKID01", "AKSECRET01"};

QByteArray crlf(QByteArray lf)
{
    // Replaces every LF with CRLF. For example, "a\nb\n" becomes "a\r\nb\r\n". The inputs hold no
    // CR of their own, so no line end is doubled.
    return lf.replace("\n", "\r\n");
}

} // namespace

// Slots run in declaration order, and init() runs before each one and before every data row. Each
// case therefore starts with no database file, and every CSV is written to a fresh name in
// m_files.
class TestCredentialStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // Runs first: no import has registered the default connection yet.
    void lookupBeforeAnyImport();
    void import_data();
    void import();
    void lookup_data();
    void lookup();
    void notUtf8LinesRefused_data();
    void notUtf8LinesRefused();
    void manyNotUtf8Lines();
    void hostileFiles_data();
    void hostileFiles();
    void longLineRefused_data();
    void longLineRefused();
    void readerStopsAtTheBound();
    void unreadableFileLogsNothing_data();
    void unreadableFileLogsNothing();
    void reimportReplacesDatabase();
    void databaseFailureIsNotSuccess();
    void paneShowsLines();

private:
    // Returns the path of a new file holding exactly these bytes, or an empty string if it could
    // not be written.
    QString writeCsv(const QByteArray &content);

    // Holds every input CSV. It is removed with the test object when the run ends.
    QTemporaryDir m_files;
    // Shared by writeCsv() and longLineRefused(), so the names input1.csv, input2.csv and
    // long3.csv never collide within one run.
    int m_fileCount = 0;
};

void TestCredentialStore::initTestCase()
{
    // Without the temporary directory, writeCsv() has nowhere to put its files.
    QVERIFY(m_files.isValid());
}

void TestCredentialStore::init()
{
    // The store's file from an earlier case would otherwise be visible to readDatabaseFile() and
    // to lookups.
    QFile::remove(QLatin1String(DatabaseFile));
}

QString TestCredentialStore::writeCsv(const QByteArray &content)
{
    // The pre-increment gives the first file the name "input1.csv".
    const QString path = m_files.filePath(QStringLiteral("input%1.csv").arg(++m_fileCount));
    QFile f(path);
    // A short write counts as a failure, so a caller never gets a path to a truncated file.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return {};
    return path;
}

void TestCredentialStore::lookupBeforeAnyImport()
{
    // Holds only because this slot comes before every slot that imports. No default connection
    // exists yet, so the lookup meets no database at all.
    QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
    CredentialStore store;
    QSignalSpy spy(&store, &CredentialStore::logLine);
    QVERIFY(spy.isValid());
    QStringList row{"untouched"};
    // On failure the output list must be left exactly as it was, and one not-found line is logged.
    QVERIFY(!store.lookupCredentials(CredentialProfile::AliyunIot, QStringLiteral("SN001"), &row));
    QCOMPARE(row, QStringList{"untouched"});
    QCOMPARE(loggedLines(spy), QStringList{notFound(QStringLiteral("SN001"))});
}

void TestCredentialStore::import_data()
{
    QTest::addColumn<CredentialProfile>("profile");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<ImportOutcome>("outcome");
    QTest::addColumn<QString>("line");
    QTest::addColumn<Rows>("rows");
    // The common column stays empty for every profile except Aliyun MQ, and for the MQ rows whose
    // import hands back no common row.
    QTest::addColumn<QStringList>("common"); // empty: no common row handed over

    const auto A = CredentialProfile::AliyunIot;
    const auto T = CredentialProfile::TencentIot;
    const auto M = CredentialProfile::SelfHostedMqtt;
    const auto C = CredentialProfile::CustomMqtt;
    const auto Q = CredentialProfile::AliyunMq;
    const auto Ok = ImportOutcome::Imported;
    const auto Header = ImportOutcome::HeaderFailure;
    const auto Invalid = ImportOutcome::ValidityFailure;

    // Aliyun: cells 3 and 4 swap places in the table; the header is not a
    // device and is not stored.
    const Rows aliyunRows{{"SN001", "dev1", "pk1", "sec1"}, {"SN002", "dev2", "pk2", "sec2"}};
    // The last device line ends at end of file. It is still stored.
    QTest::newRow("aliyun LF, no final line end")
        << A << AliyunFile << Ok << AliyunOk << aliyunRows << QStringList();
    // The appended "\n" means that after crlf() every line ends in CRLF, including the last.
    QTest::newRow("aliyun CRLF") << A << crlf(AliyunFile + "\n") << Ok << AliyunOk << aliyunRows
                                 << QStringList();
    // Only a header still counts as a success, with 0 devices and an empty table.
    QTest::newRow("aliyun header only")
        << A << QByteArray("QRCode,DeviceName,DeviceSecret,ProductKey\n") << Ok << AliyunOk
        << Rows() << QStringList();
    // Only the names of cells 3 and 4 are compared. Any text is accepted in the first two.
    QTest::newRow("aliyun first two header cells unchecked")
        << A << QByteArray("a,b,DeviceSecret,ProductKey\nSN1,d,s,p\n") << Ok << AliyunOk
        << Rows{{"SN1", "d", "p", "s"}} << QStringList();
    // Spaces stay around cells and quotes are not parsed, so "\"p\"" is stored with its quote
    // marks.
    QTest::newRow("aliyun cells kept untrimmed")
        << A << QByteArray("QRCode,DeviceName,DeviceSecret,ProductKey\n SN1 ,,s ,\"p\"\n") << Ok
        << AliyunOk << Rows{{" SN1 ", "", "\"p\"", "s "}} << QStringList();
    // The three-byte mark before the header is dropped before the names are compared.
    QTest::newRow("aliyun UTF-8 byte-order mark dropped")
        << A << QByteArray("\xEF\xBB\xBFQRCode,DeviceName,DeviceSecret,ProductKey\n") << Ok
        << AliyunOk << Rows() << QStringList();
    // UTF-8 text is stored as it is (lines that are not UTF-8: below).
    QTest::newRow("aliyun UTF-8 kept")
        << A << QByteArray("QRCode,DeviceName,DeviceSecret,ProductKey\nSN1,d\xC3\xA9v,s,p\n") << Ok
        << AliyunOk << Rows{{"SN1", QString::fromUtf8("d\xC3\xA9v"), "p", "s"}} << QStringList();
    // The file is read in pieces; a line that spans several stays whole.
    const QByteArray longSecret(600 * 1024, 'S');
    // The 600 KiB line is longer than one 64 KiB read but below the 1 MiB bound. fromLatin1 gives
    // the same text as UTF-8 for the plain 'S' bytes.
    QTest::newRow("aliyun line longer than a read")
        << A
        << QByteArray("QRCode,DeviceName,DeviceSecret,ProductKey\nSN1,d,") + longSecret +
               QByteArray(",p\r\nSN2,d2,s2,p2")
        << Ok << AliyunOk
        << Rows{{"SN1", "d", "p", QString::fromLatin1(longSecret)}, {"SN2", "d2", "p2", "s2"}}
        << QStringList();
    // Four cells with the right names in the wrong places count as a header failure.
    QTest::newRow("aliyun names swapped")
        << A << QByteArray("QRCode,DeviceName,ProductKey,DeviceSecret\nSN1,d,p,s\n") << Header
        << AliyunHeader << Rows() << QStringList();
    // Header names are compared with case, so lower-case names fail.
    QTest::newRow("aliyun names in other case")
        << A << QByteArray("QRCode,DeviceName,devicesecret,productkey\n") << Header << AliyunHeader
        << Rows() << QStringList();
    // A fifth, empty cell after the trailing comma fails the cell count. The names are never
    // reached, so this is a validity failure and not a header failure.
    QTest::newRow("aliyun good header with extra cell")
        << A << QByteArray("QRCode,DeviceName,DeviceSecret,ProductKey,\nSN1,d,s,p\n") << Invalid
        << AliyunInvalid << Rows() << QStringList();
    QTest::newRow("aliyun short header") << A << QByteArray("QRCode,DeviceName\n") << Invalid
                                         << AliyunInvalid << Rows() << QStringList();
    // The blank line stops the import with a validity failure. SN1, read before it, stays stored,
    // and SN2 after it is not.
    QTest::newRow("aliyun blank line in the middle")
        << A << QByteArray("QRCode,DeviceName,DeviceSecret,ProductKey\nSN1,d,s,p\n\nSN2,d,s,p\n")
        << Invalid << AliyunInvalid << Rows{{"SN1", "d", "p", "s"}} << QStringList();
    // Five cells on one device line stop the import. The device lines before it stay stored.
    QTest::newRow("aliyun trailing comma on a device line")
        << A << QByteArray("QRCode,DeviceName,DeviceSecret,ProductKey\nSN1,d,s,p\nSN2,d,s,p,\n")
        << Invalid << AliyunInvalid << Rows{{"SN1", "d", "p", "s"}} << QStringList();
    // An empty file has no header to get wrong.
    const auto Empty = ImportOutcome::EmptyFile;
    QTest::newRow("aliyun empty file")
        << A << QByteArray() << Empty << AliyunEmpty << Rows() << QStringList();
    // A file holding only the byte-order mark, or only a line end, counts as empty, just like a
    // file with no bytes.
    QTest::newRow("aliyun byte-order mark only")
        << A << QByteArray("\xEF\xBB\xBF") << Empty << AliyunEmpty << Rows() << QStringList();
    QTest::newRow("aliyun a line end only")
        << A << QByteArray("\r\n") << Empty << AliyunEmpty << Rows() << QStringList();

    const Rows tencentRows{{"dev1", "psk1", "pid1", "SN001"}, {"dev2", "psk2", "pid2", "SN002"}};
    QTest::newRow("tencent LF") << T << TencentFile << Ok << TencentOk << tencentRows
                                << QStringList();
    QTest::newRow("tencent CRLF") << T << crlf(TencentFile) << Ok << TencentOk << tencentRows
                                  << QStringList();
    QTest::newRow("tencent header only")
        << T << QByteArray("DeviceName,DevicePSK,ProductID,QRCode\r\n") << Ok << TencentOk << Rows()
        << QStringList();
    QTest::newRow("tencent empty file")
        << T << QByteArray() << Empty << TencentEmpty << Rows() << QStringList();
    // The Aliyun file has four cells, so it passes the count and then fails on the names.
    QTest::newRow("tencent aliyun file")
        << T << AliyunFile << Header << TencentHeader << Rows() << QStringList();
    // Tencent counts the cells first, as Aliyun does, so a fifth header cell is a validity
    // failure.
    QTest::newRow("tencent good header with extra cell")
        << T << QByteArray("DeviceName,DevicePSK,ProductID,QRCode,x\n") << Invalid << TencentInvalid
        << Rows() << QStringList();
    QTest::newRow("tencent blank line in the middle")
        << T << QByteArray("DeviceName,DevicePSK,ProductID,QRCode\nd,k,p,SN1\n\nd,k,p,SN2\n")
        << Invalid << TencentInvalid << Rows{{"d", "k", "p", "SN1"}} << QStringList();

    // Self-hosted MQTT: the server is stored as "port,host".
    const Rows mqttRows{{"SN001", "1883,mqtt.example.com", "user1", "pass1", "speaker/SN001"},
                        {"SN002", "8883,10.0.0.7", "user2", "pass2", "speaker/SN002"}};
    // The server cell is stored as port, a comma, then the host. For example, server
    // mqtt.example.com with port 1883 gives "1883,mqtt.example.com".
    QTest::newRow("mqtt LF") << M << MqttFile << Ok << MqttOk << mqttRows << QStringList();
    QTest::newRow("mqtt CRLF") << M << crlf(MqttFile) << Ok << MqttOk << mqttRows << QStringList();
    QTest::newRow("mqtt header only")
        << M << QByteArray("QRCode,server,port,username,password,topic\n") << Ok << MqttOk << Rows()
        << QStringList();
    // Unlike the four-cell layouts, the MQTT header may carry extra cells after "topic".
    QTest::newRow("mqtt header with extra cell passes")
        << M << QByteArray("QRCode,server,port,username,password,topic,extra\n") << Ok << MqttOk
        << Rows() << QStringList();
    QTest::newRow("mqtt empty file")
        << M << QByteArray() << Empty << MqttEmpty << Rows() << QStringList();
    QTest::newRow("mqtt a line end only")
        << M << QByteArray("\n") << Empty << MqttEmpty << Rows() << QStringList();
    // A custom profile's failure uses the self-hosted wording.
    QTest::newRow("custom empty file: the self-hosted failure line")
        << C << QByteArray() << Empty << MqttEmpty << Rows() << QStringList();
    // The MQTT layout checks names before it counts cells, so a short header is a header failure.
    QTest::newRow("mqtt short header") << M << QByteArray("QRCode,server,port\n") << Header
                                       << MqttHeader << Rows() << QStringList();
    // A blank first line is taken as the header and fails the name check.
    QTest::newRow("mqtt blank header")
        << M << QByteArray("\nSN1,h,1,u,p,t\n") << Header << MqttHeader << Rows() << QStringList();
    QTest::newRow("mqtt header name in other case")
        << M << QByteArray("QRCode,Server,port,username,password,topic\n") << Header << MqttHeader
        << Rows() << QStringList();
    // Device lines must have exactly six cells. SN1 is stored as {"SN1", "1,h", "u", "p", "t"},
    // then SN2 with five cells stops the import.
    QTest::newRow("mqtt device line one cell short")
        << M
        << QByteArray("QRCode,server,port,username,password,topic\nSN1,h,1,u,p,t\nSN2,h,1,u,p\n")
        << Invalid << MqttInvalid << Rows{{"SN1", "1,h", "u", "p", "t"}} << QStringList();
    QTest::newRow("mqtt device line one cell long")
        << M << QByteArray("QRCode,server,port,username,password,topic\nSN1,h,1,u,p,t,\n")
        << Invalid << MqttInvalid << Rows() << QStringList();
    QTest::newRow("custom LF") << C << MqttFile << Ok << CustomOk << mqttRows << QStringList();
    QTest::newRow("custom short header")
        << C << QByteArray("QRCode\n") << Header << MqttHeader << Rows() << QStringList();
    // The empty line after the header is a device line with one cell, so it is a validity failure.
    QTest::newRow("custom bad device line")
        << C << QByteArray("QRCode,server,port,username,password,topic\n\n") << Invalid
        << MqttInvalid << Rows() << QStringList();

    // Aliyun MQ for IoT: neither the header nor the common row is stored.
    const Rows mqRows{{"sn-1", "SN001"}, {"sn-2", "SN002"}};
    // Only the ID and Topic cells of each device line are stored. The common row comes back in the
    // result instead.
    QTest::newRow("mq LF") << Q << MqFile << Ok << MqOk << mqRows << MqCommon;
    QTest::newRow("mq CRLF") << Q << crlf(MqFile) << Ok << MqOk << mqRows << MqCommon;
    QTest::newRow("mq no device lines")
        << Q
        << QByteArray("ID,Topic,GroudId,AccessKey ID,AccessKey Secret\n"
                      "post-cn-abc,speaker/pay,GID_SPK,AKID01,AKSECRET01\n")
        << Ok << MqOk << Rows() << MqCommon;
    // The header is right; what is wrong is the line below it.
    const auto Common = ImportOutcome::CommonRowFailure;
    QTest::newRow("mq empty file")
        << Q << QByteArray() << Empty << MqEmpty << Rows() << QStringList();
    // The header is correct but there is no second line. Nothing is stored and no common row is
    // handed back.
    QTest::newRow("mq header only, no common row")
        << Q << QByteArray("ID,Topic,GroudId,AccessKey ID,AccessKey Secret\n") << Common
        << MqCommonMissing << Rows() << QStringList();
    // The third header cell must read exactly "GroudId". "GroupId" fails the header.
    QTest::newRow("mq GroupId spelled otherwise")
        << Q << QByteArray("ID,Topic,GroupId,AccessKey ID,AccessKey Secret\ni,t,g,a,s\n") << Header
        << MqHeader << Rows() << QStringList();
    QTest::newRow("mq short header") << Q << QByteArray("ID,Topic\ni,t,g,a,s\n") << Header
                                     << MqHeader << Rows() << QStringList();
    // The two-cell common row names its three missing cells, in header order.
    QTest::newRow("mq short common row")
        << Q << QByteArray("ID,Topic,GroudId,AccessKey ID,AccessKey Secret\ni,t\nsn,SN1,,,\n")
        << Common << mqCommonShort("GroudId、AccessKey ID、AccessKey Secret") << Rows()
        << QStringList();
    QTest::newRow("mq common row one cell short, CRLF")
        << Q
        << QByteArray("ID,Topic,GroudId,AccessKey ID,AccessKey Secret\r\ni,t,g,a\r\nsn,SN1,,,\r\n")
        << Common << mqCommonShort("AccessKey Secret") << Rows() << QStringList();
    // A blank line counts as one empty cell, so only the four cells after ID are named as missing.
    QTest::newRow("mq blank common row")
        << Q << QByteArray("ID,Topic,GroudId,AccessKey ID,AccessKey Secret\n\nsn,SN1,,,\n")
        << Common << mqCommonShort("Topic、GroudId、AccessKey ID、AccessKey Secret") << Rows()
        << QStringList();
    // A bad device line after a good common row still hands back that row, and the device before
    // it stays stored.
    QTest::newRow("mq bad device line keeps the common row")
        << Q
        << QByteArray("ID,Topic,GroudId,AccessKey ID,AccessKey Secret\ni,t,g,a,s\n"
                      "sn-1,SN1,,,\nsn-2,SN2,,\n")
        << Invalid << MqInvalid << Rows{{"sn-1", "SN1"}} << QStringList{"i", "t", "g", "a", "s"};
}

void TestCredentialStore::import()
{
    QFETCH(CredentialProfile, profile);
    QFETCH(QByteArray, content);
    QFETCH(ImportOutcome, outcome);
    QFETCH(QString, line);
    QFETCH(Rows, rows);
    QFETCH(QStringList, common);

    const QString path = writeCsv(content);
    QVERIFY(!path.isEmpty());
    CredentialStore store;
    QSignalSpy spy(&store, &CredentialStore::logLine);
    QVERIFY(spy.isValid());

    // The result carries the outcome, the count of stored devices and, for MQ, the common row. The
    // logged line is compared separately.
    const CredentialImport result = store.importCredentialCsv(profile, path);
    QCOMPARE(result.outcome, outcome);
    // Each row expects exactly one line. Success lines get their "%2" from the number of expected
    // rows.
    QCOMPARE(loggedLines(spy), QStringList{withCount(line, rows.size())});
    QCOMPARE(result.devicesStored, rows.size());

    const FileContents file = readDatabaseFile(tableOf(profile));
    // Every row expects the profile's table to exist, including empty and failed files. The table
    // is therefore created before the lines are judged.
    QCOMPARE(file.tables, QStringList{tableOf(profile)});
    QCOMPARE(file.rows, rows);

    QCOMPARE(result.hasCommonRow, !common.isEmpty());
    if (result.hasCommonRow) {
        const CredentialCsv::MqCommonRow &c = result.commonRow;
        // The cell order is ID, Topic, GroudId, AccessKey ID, AccessKey Secret, matching the
        // header.
        QCOMPARE((QStringList{c.instanceId, c.topic, c.groupId, c.accessKeyId, c.accessKeySecret}),
                 common);
    }
}

void TestCredentialStore::lookup_data()
{
    QTest::addColumn<CredentialProfile>("importAs");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<CredentialProfile>("lookUpAs");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("row"); // empty: not found
    QTest::addColumn<QString>("notFoundLine");

    const auto A = CredentialProfile::AliyunIot;
    const auto T = CredentialProfile::TencentIot;
    const auto M = CredentialProfile::SelfHostedMqtt;
    const auto C = CredentialProfile::CustomMqtt;
    const auto Q = CredentialProfile::AliyunMq;
    // SN7 appears twice, abc and ABC differ only in case, and one number contains a single quote.
    // These cases test first-match, exact case and quoting in lookups.
    const QByteArray twins = "QRCode,DeviceName,DeviceSecret,ProductKey\n"
                             "SN7,first,s1,p1\n"
                             "abc,lower,s2,p2\n"
                             "SN7,second,s3,p3\n"
                             "ABC,upper,s4,p4\n"
                             "a'b,quoted,s5,p5\n";

    QTest::newRow("aliyun found") << A << AliyunFile << A << "SN002"
                                  << QStringList{"SN002", "dev2", "pk2", "sec2"} << QString();
    QTest::newRow("aliyun absent")
        << A << AliyunFile << A << "SN003" << QStringList() << notFound(QStringLiteral("SN003"));
    // A scan of the key column's header name finds nothing, in every
    // layout, also when the file repeats its header further down (two files
    // run together).
    QTest::newRow("aliyun header name not found")
        << A << AliyunFile << A << "QRCode" << QStringList() << notFound(QStringLiteral("QRCode"));
    QTest::newRow("aliyun unchecked header name not found")
        << A << QByteArray("Code,DeviceName,DeviceSecret,ProductKey\nSN1,d,s,p\n") << A << "Code"
        << QStringList() << notFound(QStringLiteral("Code"));
    // Appending to AliyunFile ends SN002's line, then repeats the header as a four-cell line. A
    // lookup of "QRCode" still finds nothing.
    QTest::newRow("aliyun repeated header not found")
        << A << AliyunFile + "\nQRCode,DeviceName,DeviceSecret,ProductKey\nSN3,d3,s3,p3\n"
        << A << "QRCode" << QStringList() << notFound(QStringLiteral("QRCode"));
    // The repeated header does not stop the import: SN3 after it is found.
    QTest::newRow("aliyun device after a repeated header found")
        << A << AliyunFile + "\nQRCode,DeviceName,DeviceSecret,ProductKey\nSN3,d3,s3,p3\n"
        << A << "SN3" << QStringList{"SN3", "d3", "p3", "s3"} << QString();
    QTest::newRow("tencent header name not found")
        << T << TencentFile << T << "QRCode" << QStringList() << notFound(QStringLiteral("QRCode"));
    QTest::newRow("mqtt header name not found")
        << M << MqttFile << M << "QRCode" << QStringList() << notFound(QStringLiteral("QRCode"));
    QTest::newRow("mq header name not found")
        << Q << MqFile << Q << "Topic" << QStringList() << notFound(QStringLiteral("Topic"));
    // Both SN7 lines are stored. The lookup returns the first one in file order.
    QTest::newRow("aliyun duplicate gives the first")
        << A << twins << A << "SN7" << QStringList{"SN7", "first", "p1", "s1"} << QString();
    QTest::newRow("aliyun upper case key")
        << A << twins << A << "ABC" << QStringList{"ABC", "upper", "p4", "s4"} << QString();
    QTest::newRow("aliyun lower case key")
        << A << twins << A << "abc" << QStringList{"abc", "lower", "p2", "s2"} << QString();
    // Keys are matched with case, so "Abc" matches neither "abc" nor "ABC".
    QTest::newRow("aliyun mixed case finds nothing")
        << A << twins << A << "Abc" << QStringList() << notFound(QStringLiteral("Abc"));
    QTest::newRow("aliyun stored quote matches")
        << A << twins << A << "a'b" << QStringList{"a'b", "quoted", "p5", "s5"} << QString();
    // The number is matched as plain text. Quote marks and SQL words in it find nothing and only
    // produce a not-found line.
    QTest::newRow("aliyun quote cannot widen the query")
        << A << twins << A << "x' OR '1'='1" << QStringList()
        << notFound(QStringLiteral("x' OR '1'='1"));
    QTest::newRow("aliyun quote cannot end the statement")
        << A << twins << A << "x'; DROP TABLE Aliyun; --" << QStringList()
        << notFound(QStringLiteral("x'; DROP TABLE Aliyun; --"));
    // The expected line carries the number HTML-escaped, so "<b>&" shows as text in the pane.
    QTest::newRow("markup in the number is shown as text")
        << A << AliyunFile << A << "<b>&" << QStringList()
        << notFound(QStringLiteral("&lt;b&gt;&amp;"));
    QTest::newRow("aliyun row before a blank line")
        << A << QByteArray("QRCode,DeviceName,DeviceSecret,ProductKey\nSN1,d,s,p\n\nSN2,e,t,q\n")
        << A << "SN1" << QStringList{"SN1", "d", "p", "s"} << QString();
    // Rows after a blank line are never stored, so SN2 is not found.
    QTest::newRow("aliyun row after a blank line")
        << A << QByteArray("QRCode,DeviceName,DeviceSecret,ProductKey\nSN1,d,s,p\n\nSN2,e,t,q\n")
        << A << "SN2" << QStringList() << notFound(QStringLiteral("SN2"));
    // A header failure stores no device line at all.
    QTest::newRow("aliyun nothing after a header failure")
        << A << QByteArray("QRCode,DeviceName,ProductKey,DeviceSecret\nSN1,d,p,s\n") << A << "SN1"
        << QStringList() << notFound(QStringLiteral("SN1"));
    // Tencent rows are keyed by their fourth cell, QRCode, not by the device name in the first.
    QTest::newRow("tencent keyed by the last cell")
        << T << TencentFile << T << "SN001" << QStringList{"dev1", "psk1", "pid1", "SN001"}
        << QString();
    QTest::newRow("tencent not keyed by device name")
        << T << TencentFile << T << "dev1" << QStringList() << notFound(QStringLiteral("dev1"));
    QTest::newRow("mqtt found") << M << MqttFile << M << "SN002"
                                << QStringList{"SN002", "8883,10.0.0.7", "user2", "pass2",
                                               "speaker/SN002"}
                                << QString();
    QTest::newRow("custom looks up the self-hosted table")
        << C << MqttFile << C << "SN001"
        << QStringList{"SN001", "1883,mqtt.example.com", "user1", "pass1", "speaker/SN001"}
        << QString();
    // MQ rows are keyed by their second cell, the Topic column, which holds the device number.
    QTest::newRow("mq keyed by the second cell")
        << Q << MqFile << Q << "SN002" << QStringList{"sn-2", "SN002"} << QString();
    QTest::newRow("mq not keyed by SN")
        << Q << MqFile << Q << "sn-2" << QStringList() << notFound(QStringLiteral("sn-2"));
    QTest::newRow("mq common row not stored") << Q << MqFile << Q << "speaker/pay" << QStringList()
                                              << notFound(QStringLiteral("speaker/pay"));
    // Only the last import's table exists. Looking up another profile gives a plain not-found
    // line.
    QTest::newRow("other profile's table does not exist")
        << A << AliyunFile << T << "SN001" << QStringList() << notFound(QStringLiteral("SN001"));
}

void TestCredentialStore::lookup()
{
    QFETCH(CredentialProfile, importAs);
    QFETCH(QByteArray, content);
    QFETCH(CredentialProfile, lookUpAs);
    QFETCH(QString, number);
    QFETCH(QStringList, row);
    QFETCH(QString, notFoundLine);

    // The import's own log lines are not checked here. The spy is created afterwards, so it sees
    // only the lookup.
    CredentialStore store;
    const QString path = writeCsv(content);
    QVERIFY(!path.isEmpty());
    store.importCredentialCsv(importAs, path);

    QSignalSpy spy(&store, &CredentialStore::logLine);
    QVERIFY(spy.isValid());
    QStringList found;
    // The return value must agree with whether a row was expected, and the output list must equal
    // that row.
    QCOMPARE(store.lookupCredentials(lookUpAs, number, &found), !row.isEmpty());
    QCOMPARE(found, row);
    QCOMPARE(loggedLines(spy), notFoundLine.isEmpty() ? QStringList() : QStringList{notFoundLine});
}

void TestCredentialStore::notUtf8LinesRefused_data()
{
    QTest::addColumn<CredentialProfile>("profile");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<ImportOutcome>("outcome");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Rows>("rows");
    // The index of the key cell within the stored row, used to look each stored row up again.
    QTest::addColumn<int>("keyColumn");
    QTest::addColumn<QString>("refusedKey"); // the device number of a refused line

    const auto A = CredentialProfile::AliyunIot;
    const auto T = CredentialProfile::TencentIot;
    const auto M = CredentialProfile::SelfHostedMqtt;
    const auto Q = CredentialProfile::AliyunMq;
    const QByteArray aliyunHead = "QRCode,DeviceName,DeviceSecret,ProductKey\n";
    const QByteArray mqHead = "ID,Topic,GroudId,AccessKey ID,AccessKey Secret\n";
    // "设备" in GBK, "é" in Latin-1: neither is UTF-8.
    QTest::newRow("aliyun Latin-1 device name")
        << A << aliyunHead + "SN1,dev1,sec1,pk1\nSN2,d\xE9v,s2,p2\nSN3,dev3,sec3,pk3\n"
        << ImportOutcome::Imported << QStringList{notUtf8(3), AliyunOk}
        << Rows{{"SN1", "dev1", "pk1", "sec1"}, {"SN3", "dev3", "pk3", "sec3"}} << 0 << "SN2";
    // Here the refused line ends in CRLF and the stored SN3 line has no line end at all.
    QTest::newRow("aliyun GBK secret, CRLF, last line without end")
        << A
        << crlf(aliyunHead + "SN1,dev1,sec1,pk1\nSN2,dev2,\xC9\xE8\xB1\xB8,p2\n") + "SN3,d3,s3,p3"
        << ImportOutcome::Imported << QStringList{notUtf8(3), AliyunOk}
        << Rows{{"SN1", "dev1", "pk1", "sec1"}, {"SN3", "d3", "p3", "s3"}} << 0 << "SN2";
    // Refusing every device line still counts as a successful import, with a count of 0.
    QTest::newRow("aliyun every device line Latin-1")
        << A << aliyunHead + "SN1,d\xE9,s,p\nSN2,d,s\xFF,p\n"
        << ImportOutcome::Imported << QStringList{notUtf8(2), notUtf8(3), AliyunOk} << Rows() << 0
        << "SN1";
    // The refusal is logged before the validity failure that the short SN3 line causes. SN1 stays
    // stored.
    QTest::newRow("aliyun refused line, then a bad line")
        << A << aliyunHead + "SN1,d1,s1,p1\nSN2,d\xE9,s,p\nSN3,d,s\n"
        << ImportOutcome::ValidityFailure << QStringList{notUtf8(3), AliyunInvalid}
        << Rows{{"SN1", "d1", "p1", "s1"}} << 0 << "SN2";
    // The header is not stored: bytes in its unchecked cells refuse nothing.
    QTest::newRow("aliyun Latin-1 in the header's unchecked cell")
        << A << QByteArray("QR\xC7ode,DeviceName,DeviceSecret,ProductKey\nSN1,d,s,p\n")
        << ImportOutcome::Imported << QStringList{AliyunOk} << Rows{{"SN1", "d", "p", "s"}} << 0
        << QString();
    // The refused line's key is itself not UTF-8 and cannot be looked up as a QString, so no
    // refused key is given.
    QTest::newRow("tencent GBK device number")
        << T
        << QByteArray("DeviceName,DevicePSK,ProductID,QRCode\nd1,k1,p1,SN1\nd2,k2,p2,\xD6\xD0\n")
        << ImportOutcome::Imported << QStringList{notUtf8(3), TencentOk}
        << Rows{{"d1", "k1", "p1", "SN1"}} << 3 << QString();
    QTest::newRow("mqtt Latin-1 password")
        << M
        << QByteArray("QRCode,server,port,username,password,topic\n"
                      "SN1,h,1883,u,p\xE9,t\nSN2,h,1883,u,p,t\n")
        << ImportOutcome::Imported << QStringList{notUtf8(2), MqttOk}
        << Rows{{"SN2", "1883,h", "u", "p", "t"}} << 0 << "SN1";
    // The Latin-1 byte is in the SN cell, not in the key, so the refused device's SN1 key can
    // still be tried and must find nothing.
    QTest::newRow("mq Latin-1 SN") << Q << mqHead + "i,t,g,a,s\nsn-\xE9,SN1,,,\nsn-2,SN2,,,\n"
                                   << ImportOutcome::Imported << QStringList{notUtf8(3), MqOk}
                                   << Rows{{"sn-2", "SN2"}} << 1 << "SN1";
    // Every device of the file would be sent the common row's values.
    QTest::newRow("mq GBK common row")
        << Q << mqHead + "i,\xD6\xD0,g,a,s\nsn-1,SN1,,,\n"
        << ImportOutcome::ValidityFailure << QStringList{notUtf8(2), MqInvalid} << Rows() << 1
        << "SN1";
}

// A line that is not UTF-8 (a file saved as GBK or Latin-1) is left out with
// its own line, never stored altered; the other lines stay usable.
void TestCredentialStore::notUtf8LinesRefused()
{
    QFETCH(CredentialProfile, profile);
    QFETCH(QByteArray, content);
    QFETCH(ImportOutcome, outcome);
    QFETCH(QStringList, lines);
    QFETCH(Rows, rows);
    QFETCH(int, keyColumn);
    QFETCH(QString, refusedKey);

    CredentialStore store;
    QSignalSpy spy(&store, &CredentialStore::logLine);
    QVERIFY(spy.isValid());
    const CredentialImport result = store.importCredentialCsv(profile, writeCsv(content));
    QCOMPARE(result.outcome, outcome);
    const FileContents file = readDatabaseFile(tableOf(profile));
    // Fills in the stored count on the last line. A failure line has no "%2" and stays as written.
    lines.last() = withCount(lines.last(), file.rows.size());
    QCOMPARE(loggedLines(spy), lines);
    // Every expected line except the last is a refusal, and the result both lists and counts them.
    QCOMPARE(result.refusedLines.size(), lines.size() - 1);
    QCOMPARE(result.refusedLineCount, lines.size() - 1);
    QCOMPARE(file.rows, rows);
    // No cell may hold U+FFFD. Refused bytes must never be stored in a lossy decoding.
    for (const QStringList &stored : rows) {
        for (const QString &cell : stored)
            QVERIFY2(!cell.contains(QChar::ReplacementCharacter), qPrintable(cell));
    }

    // Cleared so that the check below sees only the lookup of the refused key.
    spy.clear();
    for (const QStringList &stored : rows) {
        QStringList found;
        QVERIFY(store.lookupCredentials(profile, stored.at(keyColumn), &found));
        QCOMPARE(found, stored);
    }
    if (!refusedKey.isEmpty()) {
        QStringList found;
        QVERIFY(!store.lookupCredentials(profile, refusedKey, &found));
        QCOMPARE(loggedLines(spy), QStringList{notFound(refusedKey)});
    }
}

// A file saved in another encoding refuses every device line: a few are
// named, the rest counted, and the log stays short whatever the file's size.
void TestCredentialStore::manyNotUtf8Lines()
{
    QByteArray content = "QRCode,DeviceName,DeviceSecret,ProductKey\nSN1,d1,s1,p1\n";
    for (int i = 0; i < 3000; ++i)
        content += "GB" + QByteArray::number(i) + ",\xC9\xE8\xB1\xB8,s,p\n";
    content += "SN2,d2,s2,p2\n";
    CredentialStore store;
    QSignalSpy spy(&store, &CredentialStore::logLine);
    QVERIFY(spy.isValid());
    const CredentialImport result =
        store.importCredentialCsv(CredentialProfile::AliyunIot, writeCsv(content));
    QCOMPARE(result.outcome, ImportOutcome::Imported);
    QCOMPARE(result.refusedLineCount, 3000);
    QStringList lines;
    for (int line = 3; line < 13; ++line)
        lines << notUtf8(line);
    lines << red("[%1]:另有2990行不是UTF-8编码,均未导入!") << withCount(AliyunOk, 2);
    QCOMPARE(loggedLines(spy), lines);
    QCOMPARE(readDatabaseFile(QStringLiteral("Aliyun")).rows,
             (Rows{{"SN1", "d1", "p1", "s1"}, {"SN2", "d2", "p2", "s2"}}));
}

void TestCredentialStore::hostileFiles_data()
{
    QTest::addColumn<CredentialProfile>("profile");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("acceptable");

    // 256 KiB, filled below, so it needs no zero fill. The fixed seed gives the same bytes on
    // every run.
    QByteArray garbage(256 * 1024, Qt::Uninitialized);
    QRandomGenerator random(20240611);
    // fillRange counts quint32 words, so size / 4 = 65536 words cover all 262144 bytes.
    random.fillRange(reinterpret_cast<quint32 *>(garbage.data()), garbage.size() / 4);
    // 10 MiB with no line end, ten times the 1 MiB bound.
    const QByteArray longLine(10 * 1024 * 1024, 'A');
    QByteArray manyColumns = "x";
    // "x" plus 99999 copies of ",x" gives one line of 100,000 cells.
    manyColumns += QByteArray(",x").repeated(99999);
    manyColumns += '\n';
    // The explicit length of 11 keeps the embedded NUL. Without a length, construction from a char
    // pointer would stop at it.
    const QByteArray nulLine("SN1\0,d,s,p\n", 11);

    struct P
    {
        const char *name;
        CredentialProfile profile;
        QByteArray header;
        QString headerLine;
        QString invalidLine;
        const char *subject;
    };
    // The MQ header includes its common row, so whatever follows it is read as device lines.
    const P profiles[] = {
        {"aliyun", CredentialProfile::AliyunIot, "QRCode,DeviceName,DeviceSecret,ProductKey\n",
         AliyunHeader, AliyunInvalid, "阿里云物联网套件三元素数据"},
        {"tencent", CredentialProfile::TencentIot, "DeviceName,DevicePSK,ProductID,QRCode\n",
         TencentHeader, TencentInvalid, "腾讯云物联网套件CSV数据"},
        {"mqtt", CredentialProfile::SelfHostedMqtt, "QRCode,server,port,username,password,topic\n",
         MqttHeader, MqttInvalid, "自建MQTT服务器CSV数据"},
        {"mq", CredentialProfile::AliyunMq,
         "ID,Topic,GroudId,AccessKey ID,AccessKey Secret\ni,t,g,a,s\n", MqHeader, MqInvalid,
         "微消息队列CSV数据"},
    };
    for (const P &p : profiles) {
        // Random bytes may fail either on the names or on the cell count, depending on what the
        // first line happens to hold.
        const QStringList either{p.headerLine, p.invalidLine};
        // Four-cell layouts count the cells before they look at the names.
        const bool countsFirst =
            p.profile == CredentialProfile::AliyunIot || p.profile == CredentialProfile::TencentIot;
        // A 100,000-cell first line fails the count where cells are counted first, and fails the
        // names otherwise.
        const QStringList wholeLineFails{countsFirst ? p.invalidLine : p.headerLine};
        QTest::addRow("%s binary garbage", p.name) << p.profile << garbage << either;
        QTest::addRow("%s garbage after the header", p.name)
            << p.profile << p.header + garbage << QStringList{p.invalidLine};
        // A line beyond the bound refuses the file by its number.
        const int afterHeader = p.header.count('\n') + 1;
        QTest::addRow("%s 10 MB single line", p.name)
            << p.profile << longLine << QStringList{tooLong(p.subject, 1)};
        QTest::addRow("%s 10 MB line after the header", p.name)
            << p.profile << p.header + longLine << QStringList{tooLong(p.subject, afterHeader)};
        QTest::addRow("%s 100,000 columns", p.name) << p.profile << manyColumns << wholeLineFails;
        QTest::addRow("%s 100,000 columns after the header", p.name)
            << p.profile << p.header + manyColumns << QStringList{p.invalidLine};
        // The NUL line is followed by the 100,000-cell line, and the file must end in a single
        // validity failure.
        QTest::addRow("%s NUL in a line", p.name)
            << p.profile << p.header + nulLine + manyColumns << QStringList{p.invalidLine};
    }
}

void TestCredentialStore::hostileFiles()
{
    QFETCH(CredentialProfile, profile);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, acceptable);

    const QString path = writeCsv(content);
    QVERIFY(!path.isEmpty());
    CredentialStore store;
    QSignalSpy spy(&store, &CredentialStore::logLine);
    QVERIFY(spy.isValid());
    const CredentialImport result = store.importCredentialCsv(profile, path);
    // Any of the three failures is accepted, but the file must be refused, and with exactly one
    // log line from the acceptable set.
    QVERIFY(result.outcome == ImportOutcome::HeaderFailure ||
            result.outcome == ImportOutcome::ValidityFailure ||
            result.outcome == ImportOutcome::LineTooLong);
    const QStringList lines = loggedLines(spy);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(acceptable.contains(lines.first()), qPrintable(lines.first()));
}

void TestCredentialStore::longLineRefused_data()
{
    QTest::addColumn<CredentialProfile>("profile");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("length");       // of the long line, in bytes
    // When true, the long line is made by extending the file, so it reads back as NUL bytes that
    // are never written.
    QTest::addColumn<bool>("sparse");      // the line is a hole of NUL bytes
    QTest::addColumn<QByteArray>("after"); // its line end, and what follows
    QTest::addColumn<ImportOutcome>("outcome");
    QTest::addColumn<QString>("line");
    QTest::addColumn<Rows>("rows");

    const int bound = 1024 * 1024;
    const int mib4 = 4 * bound;
    const QByteArray aliyunHead = "QRCode,DeviceName,DeviceSecret,ProductKey\n";
    const auto Refused = ImportOutcome::LineTooLong;
    // A few MiB of a sparse file stand for the gigabytes of a damaged or
    // wrongly chosen file: the lines before it are not kept either.
    QTest::newRow("aliyun: third line of 4 MiB")
        << CredentialProfile::AliyunIot << aliyunHead + "SN1,d,s,p\n"
        << mib4 << true << QByteArray("\nSN2,d,s,p\n") << Refused
        << tooLong("阿里云物联网套件三元素数据", 3) << Rows();
    QTest::newRow("tencent: the header line 4 MiB, no line end")
        << CredentialProfile::TencentIot << QByteArray() << mib4 << true << QByteArray() << Refused
        << tooLong("腾讯云物联网套件CSV数据", 1) << Rows();
    QTest::newRow("custom: second line, the self-hosted failure line")
        << CredentialProfile::CustomMqtt
        << QByteArray("QRCode,server,port,username,password,topic\r\n") << 3 * bound << true
        << QByteArray("\r\nSN1,h,1,u,p,t\r\n") << Refused << tooLong("自建MQTT服务器CSV数据", 2)
        << Rows();
    QTest::newRow("mq: after a device line")
        << CredentialProfile::AliyunMq
        << QByteArray("ID,Topic,GroudId,AccessKey ID,AccessKey Secret\ni,t,g,a,s\nsn,SN1,,,\n")
        << mib4 << true << QByteArray("\n") << Refused << tooLong("微消息队列CSV数据", 4) << Rows();
    // The bound itself: a device line of exactly 1 MiB is taken, with
    // either line end; one byte more is not.
    const QByteArray row = "SN1,d,p,";
    QTest::newRow("aliyun: a line of 1 MiB, CRLF")
        << CredentialProfile::AliyunIot << aliyunHead + row << bound - row.size() << false
        << QByteArray("\r\nSN2,d,s,p") << ImportOutcome::Imported << withCount(AliyunOk, 2)
        << Rows{{"SN1", "d", QString(bound - row.size(), QLatin1Char('S')), "p"},
                {"SN2", "d", "p", "s"}};
    QTest::newRow("aliyun: a line of 1 MiB, last without end")
        << CredentialProfile::AliyunIot << aliyunHead + row << bound - row.size() << false
        << QByteArray() << ImportOutcome::Imported << withCount(AliyunOk, 1)
        << Rows{{"SN1", "d", QString(bound - row.size(), QLatin1Char('S')), "p"}};
    QTest::newRow("aliyun: a line of 1 MiB and a byte")
        << CredentialProfile::AliyunIot << aliyunHead + row << bound - row.size() + 1 << false
        << QByteArray("\n") << Refused << tooLong("阿里云物联网套件三元素数据", 2) << Rows();
}

// A line beyond 1 MiB refuses the whole file with its number; nothing is
// stored and the tool goes on.
void TestCredentialStore::longLineRefused()
{
    QFETCH(CredentialProfile, profile);
    QFETCH(QByteArray, before);
    QFETCH(int, length);
    QFETCH(bool, sparse);
    QFETCH(QByteArray, after);
    QFETCH(ImportOutcome, outcome);
    QFETCH(QString, line);
    QFETCH(Rows, rows);

    // Uses the same counter as writeCsv(), so its names never clash with the input files.
    const QString path = m_files.filePath(QStringLiteral("long%1.csv").arg(++m_fileCount));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(before), qint64(before.size()));
        if (sparse) {
            // resize() adds zero bytes without writing them. The seek then moves past the hole so
            // that the bytes of `after` land at the end.
            QVERIFY(f.resize(f.size() + length));
            QVERIFY(f.seek(f.size()));
        } else {
            // The 'S' bytes are what the exact-bound rows expect back as a stored cell.
            QCOMPARE(f.write(QByteArray(length, 'S')), qint64(length));
        }
        QCOMPARE(f.write(after), qint64(after.size()));
    }
    CredentialStore store;
    QSignalSpy spy(&store, &CredentialStore::logLine);
    QVERIFY(spy.isValid());
    const CredentialImport result = store.importCredentialCsv(profile, path);
    QCOMPARE(result.outcome, outcome);
    // Exactly one line: the success line, or the refusal with its line number.
    QCOMPARE(loggedLines(spy), QStringList{line});
    QCOMPARE(readDatabaseFile(tableOf(profile)).rows, rows);
    // A refused file hands no common row to the window, and its devices
    // before the long line are not found.
    QVERIFY(!result.hasCommonRow);
    QStringList found;
    if (rows.isEmpty())
        QVERIFY(!store.lookupCredentials(profile, QStringLiteral("SN1"), &found));
}

// The reader takes in at most the bound and a piece more of a line with no
// end in sight, however large the file: 8 MiB of a sparse file here.
void TestCredentialStore::readerStopsAtTheBound()
{
    const QString path = m_files.filePath(QStringLiteral("sparse.csv"));
    const QByteArray header = "QRCode,DeviceName,DeviceSecret,ProductKey\r\n";
    const qint64 fileSize = 8 * 1024 * 1024;
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(header), qint64(header.size()));
        QVERIFY(f.resize(fileSize));
    }
    QFile file(path);
    // Unbuffered keeps QFile from reading ahead, so pos() shows only what the reader itself asked
    // for.
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const int bound = 1024 * 1024;
    CredentialLineReader in(&file, bound);
    const char *data = nullptr;
    int size = 0;
    QCOMPARE(in.next(&data, &size), CredentialLineReader::Status::Line);
    // The line comes back without its CRLF.
    QCOMPARE(QByteArray(data, size), header.chopped(2));
    QCOMPARE(in.next(&data, &size), CredentialLineReader::Status::TooLong);
    QCOMPARE(in.lineNumber(), 2);
    // The reader's pieces are 64 KiB.
    QVERIFY2(file.pos() <= header.size() + bound + 2 * 64 * 1024,
             qPrintable(QString::number(file.pos())));
    // A second call still reports TooLong instead of carrying on inside the same line.
    QCOMPARE(in.next(&data, &size), CredentialLineReader::Status::TooLong);
}

void TestCredentialStore::unreadableFileLogsNothing_data()
{
    QTest::addColumn<QString>("path");
    // An empty path stands for a dialog that returned no file.
    QTest::newRow("file dialog cancelled") << QString();
    QTest::newRow("missing file") << QStringLiteral("no/such/file.csv");
    // "." is the working directory, which exists but cannot be read as a file.
    QTest::newRow("a directory") << QStringLiteral(".");
}

void TestCredentialStore::unreadableFileLogsNothing()
{
    QFETCH(QString, path);

    // An earlier import's rows must not survive the attempt.
    CredentialStore store;
    // Creates the database with a TXMQTT table, so the check below can see whether it was
    // replaced.
    QCOMPARE(
        store.importCredentialCsv(CredentialProfile::TencentIot, writeCsv(TencentFile)).outcome,
        ImportOutcome::Imported);

    QSignalSpy spy(&store, &CredentialStore::logLine);
    QVERIFY(spy.isValid());
    QCOMPARE(store.importCredentialCsv(CredentialProfile::AliyunIot, path).outcome,
             ImportOutcome::NotRead);
    // A file that is not read produces no log line at all.
    QCOMPARE(spy.count(), 0);
    const FileContents file = readDatabaseFile(QStringLiteral("Aliyun"));
    // Only an empty Aliyun table remains. The earlier TXMQTT table and its rows are gone, even
    // though nothing was read.
    QCOMPARE(file.tables, QStringList{"Aliyun"});
    QCOMPARE(file.rows, Rows());
}

void TestCredentialStore::reimportReplacesDatabase()
{
    CredentialStore store;
    QStringList row;
    QCOMPARE(store.importCredentialCsv(CredentialProfile::AliyunIot, writeCsv(AliyunFile)).outcome,
             ImportOutcome::Imported);
    QVERIFY(store.lookupCredentials(CredentialProfile::AliyunIot, QStringLiteral("SN001"), &row));

    // A second import for another profile replaces the database instead of adding a table to it.
    QCOMPARE(store.importCredentialCsv(CredentialProfile::AliyunMq, writeCsv(MqFile)).outcome,
             ImportOutcome::Imported);
    QVERIFY(!store.lookupCredentials(CredentialProfile::AliyunIot, QStringLiteral("SN001"), &row));
    QVERIFY(store.lookupCredentials(CredentialProfile::AliyunMq, QStringLiteral("SN001"), &row));
    QCOMPARE(row, (QStringList{"sn-1", "SN001"}));
    QCOMPARE(readDatabaseFile(QStringLiteral("MICRO")).tables, QStringList{"MICRO"});
}

void TestCredentialStore::databaseFailureIsNotSuccess()
{
    // A directory where the database file belongs can be neither deleted
    // nor opened as a database.
    QVERIFY(QDir().mkdir(QLatin1String(DatabaseFile)));
    CredentialStore store;
    QSignalSpy spy(&store, &CredentialStore::logLine);
    QVERIFY(spy.isValid());
    const CredentialImport result =
        store.importCredentialCsv(CredentialProfile::AliyunIot, writeCsv(AliyunFile));
    // Removed straight after the import and before any check, so a failing comparison cannot leave
    // the directory in place for later cases.
    QVERIFY(QDir().rmdir(QLatin1String(DatabaseFile)));

    QCOMPARE(result.outcome, ImportOutcome::DatabaseFailure);
    QStringList row;
    QVERIFY(!store.lookupCredentials(CredentialProfile::AliyunIot, QStringLiteral("SN001"), &row));
    // The database failure is logged first, then the lookup's not-found line. No device from the
    // file is reachable.
    QCOMPARE(loggedLines(spy), (QStringList{AliyunDatabase, notFound(QStringLiteral("SN001"))}));
}

void TestCredentialStore::paneShowsLines()
{
    QTextEdit pane;
    OperatorLog::setupPane(&pane);
    CredentialStore store;
    // Converts the store's colour to the pane's colour the same way loggedLines() does, then
    // writes the line into the pane.
    connect(&store, &CredentialStore::logLine, &pane,
            [&pane](CredentialStore::LineColour colour, const QString &format,
                    const QStringList &values) {
                OperatorLog::logLine(&pane, paneColour(colour), format, values);
            });
    store.importCredentialCsv(CredentialProfile::AliyunIot, writeCsv(AliyunFile));
    QStringList row;
    store.lookupCredentials(CredentialProfile::AliyunIot, QStringLiteral("SN404"), &row);

    // Each logged line is one block, so the plain text splits into one entry per line.
    const QStringList text = pane.toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(text.size(), 2);
    QCOMPARE(withoutTime(text.at(0)), u("[%1]:阿里云物联网套件三元素数据导入成功,共2个设备!"));
    QCOMPARE(withoutTime(text.at(1)), u("[%1]:未找到设备编号:SN404!"));

    // The success line keeps the pane's own colour; the not-found line is red.
    const QTextBlock first = pane.document()->firstBlock();
    // The success line sets no foreground at all, so it shows in the pane's own text colour.
    QVERIFY(!QTextCursor(first).charFormat().hasProperty(QTextFormat::ForegroundBrush));
    QCOMPARE(QTextCursor(first.next()).charFormat().foreground().color(),
             QColor(QStringLiteral("#FF0000")));
}

// QTEST_MAIN supplies main() and the application object that QTextEdit needs in paneShowsLines.
QTEST_MAIN(TestCredentialStore)
#include "tst_credentialstore.moc"
