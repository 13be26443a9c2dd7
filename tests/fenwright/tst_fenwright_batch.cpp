// Batch mode as a library: credential files on disk into SQLite files on
// disk, read back through Qt's SQLite driver the way the unified
// configurator reads them.
#include "batchexport.h"
#include "batchlayout.h"
#include "batchtesttools.h"
#include "expectedrows.h"
#include "mqttschemes.h"
#include "mqtttable.h"
#include "mqtttablefile.h"
#include "schemecatalog.h"

#include <QFileDevice>
#include <QLockFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

using namespace BatchTestTools;

class TestFenwrightBatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void writesEveryDevice_data();
    void writesEveryDevice();
    void everySchemeTakesAFile_data();
    void everySchemeTakesAFile();
    void refusesBadFile_data();
    void refusesBadFile();
    void reportsFileProblems_data();
    void reportsFileProblems();
    void replacesExistingDatabase();
    void reportsProgressOfLongFiles();
    void quickRowTakesOnlyCleanRows_data();
    void quickRowTakesOnlyCleanRows();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    bool runExport(const QString &scheme, const QStringList &options, const QString &csv,
                   const QString &database, QString *err, int *devices = nullptr);

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

const char CsvName[] = "in.csv";
const char DatabaseName[] = "out.db";
// Beside the database while a run writes it: its lock, and its unfinished
// database named with six more characters.
const char LockSuffix[] = ".fenwright-lock";
const char TemporaryInfix[] = ".fenwright-tmp-";

// The id of a process that has ended.
qint64 deadProcessId()
{
    QProcess child;
    child.start(QStringLiteral("true"), QStringList());
    if (!child.waitForStarted())
        return -1;
    const qint64 id = child.processId();
    return child.waitForFinished() ? id : -1;
}

SchemeCatalog::Fields fieldsOf(const QStringList &options)
{
    SchemeCatalog::Fields fields;
    for (const QString &option : options) {
        const int equals = option.indexOf(QLatin1Char('='));
        fields.insert(option.left(equals), option.mid(equals + 1));
    }
    return fields;
}

QStringList deviceNumbers(const QVector<QStringList> &rows)
{
    QStringList numbers;
    for (const QStringList &row : rows)
        numbers << row.value(0);
    return numbers;
}

} // namespace

void TestFenwrightBatch::initTestCase()
{
    // The schemes' diagnostics would print a line or three per device.
    QLoggingCategory::setFilterRules(
        QStringLiteral("%1.debug=false").arg(QLatin1String(MqttSchemes::DiagnosticsCategory)));
}

void TestFenwrightBatch::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

bool TestFenwrightBatch::runExport(const QString &scheme, const QStringList &options,
                                   const QString &csv, const QString &database, QString *err,
                                   int *devices)
{
    const SchemeCatalog::Scheme *found = SchemeCatalog::find(scheme);
    if (!found)
        return false;
    QTextStream stream(err);
    BatchExport batch(*found, fieldsOf(options));
    const bool ok = batch.run(csv, database, stream);
    stream.flush();
    if (devices)
        *devices = batch.devices();
    return ok;
}

// Every input layout, its values worked out by make_expected.py; each file
// with both line ends, and once without a line end after its last line.
void TestFenwrightBatch::writesEveryDevice_data()
{
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<bool>("finalLineEnd");
    QTest::addColumn<bool>("byteOrderMark"); // as spreadsheets save "CSV UTF-8"

    const QStringList names = expectedBatches().keys();
    for (const QString &name : names) {
        const QByteArray utf8 = name.toUtf8();
        const char *n = utf8.constData();
        QTest::addRow("%s, LF", n) << name << QStringLiteral("\n") << true << false;
        QTest::addRow("%s, CRLF", n) << name << QStringLiteral("\r\n") << true << false;
        QTest::addRow("%s, CRLF, last line open", n)
            << name << QStringLiteral("\r\n") << false << false;
        QTest::addRow("%s, byte-order mark", n) << name << QStringLiteral("\r\n") << true << true;
    }
}

void TestFenwrightBatch::writesEveryDevice()
{
    QFETCH(QString, batch);
    QFETCH(QString, lineEnd);
    QFETCH(bool, finalLineEnd);
    QFETCH(bool, byteOrderMark);
    const BatchCase c = expectedBatches().value(batch);
    QVERIFY(!c.lines.isEmpty());
    const QByteArray bom = byteOrderMark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    QVERIFY(writeFile(path(CsvName), bom + csvBytes(c.lines, lineEnd, finalLineEnd)));

    QString err;
    int devices = -1;
    QVERIFY(runExport(c.scheme, c.options, path(CsvName), path(DatabaseName), &err, &devices));
    QCOMPARE(err, QString()); // a short file leaves standard error quiet
    QCOMPARE(devices, c.rows.size());

    const TableContents table = readTable(path(DatabaseName), deviceNumbers(c.rows));
    QCOMPARE(table.columns, 11);
    QCOMPARE(table.rows, c.rows);
    QCOMPARE(table.lookups, c.rows);
    // Nothing but the input and the database: no temporary or journal file.
    QCOMPARE(filesIn(m_dir->path()),
             (QStringList{QLatin1String(CsvName), QLatin1String(DatabaseName)}));
}

// A file of one device for every scheme of the catalog, in each layout its
// row names: batch mode reaches every scheme, and the credential file a
// scheme reads gives it every field it needs.
void TestFenwrightBatch::everySchemeTakesAFile_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("file");

    // One device in each layout of the credential store that a scheme reads.
    const QMap<CredentialProfile, QByteArray> credentialFiles = {
        {CredentialProfile::AliyunIot, "QRCode,DeviceName,DeviceSecret,ProductKey\nSN1,dn,ds,pk\n"},
        {CredentialProfile::TencentIot,
         "DeviceName,DevicePSK,ProductID,QRCode\ndn,cHNrcHNr,pid,SN1\n"},
        {CredentialProfile::SelfHostedMqtt,
         "QRCode,server,port,username,password,topic\nSN1,h.example.com,1883,u,p,t\n"},
    };
    for (const SchemeCatalog::Scheme &scheme : SchemeCatalog::schemes()) {
        const QByteArray name = scheme.name.toUtf8();
        if (scheme.batchFile != SchemeCatalog::BatchFile::CredentialFile) {
            QStringList header{QLatin1String(BatchLayout::DeviceNumberColumn)};
            QStringList line{QStringLiteral("SN1")};
            for (const SchemeCatalog::Field &field : scheme.fields) {
                header << field.name;
                if (field.name == QLatin1String("server")) {
                    header << QLatin1String(BatchLayout::PortColumn);
                    line << QStringLiteral("h.example.com") << QStringLiteral("1883");
                } else {
                    line << field.name + QLatin1Char('1');
                }
            }
            QTest::addRow("%s, option names", name.constData())
                << scheme.name
                << (header.join(QLatin1Char(',')) + QLatin1Char('\n') +
                    line.join(QLatin1Char(',')) + QLatin1Char('\n'))
                       .toUtf8();
        }
        if (scheme.batchFile != SchemeCatalog::BatchFile::OptionNames) {
            QTest::addRow("%s, credential file", name.constData())
                << scheme.name << credentialFiles.value(scheme.credentialFile);
        }
    }
}

void TestFenwrightBatch::everySchemeTakesAFile()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, file);
    QVERIFY2(!file.isEmpty(), "no sample above of the credential file the scheme reads");
    QVERIFY(writeFile(path(CsvName), file));

    QString err;
    int devices = -1;
    QVERIFY2(runExport(scheme, {}, path(CsvName), path(DatabaseName), &err, &devices),
             qPrintable(err));
    QCOMPARE(err, QString());
    QCOMPARE(devices, 1);
}

void TestFenwrightBatch::refusesBadFile_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line"); // 0: the message names no line
    QTest::addColumn<QString>("message");

    const QString aliyunHeader = QStringLiteral("QRCode,DeviceName,DeviceSecret,ProductKey");
    const QString good = QStringLiteral("SPK0001,dev01,secret01,a1B2c3");
    const QString tencentHeader = QStringLiteral("DeviceName,DevicePSK,ProductID,QCode");
    const QString storeHeader = QStringLiteral("QRCode,server,port,username,password,topic");
    // A file given as bytes, for what a QString cannot hold.
    const auto bytesRow = [](const char *scheme, QStringList options, QByteArray file, int line,
                             const char *message) {
        QTest::addRow("%s: %s", scheme, message)
            << QString::fromLatin1(scheme) << options << file << line << QString::fromUtf8(message);
    };
    const auto row = [&](const char *scheme, QStringList options, QStringList lines, int line,
                         const char *message) {
        bytesRow(scheme, options, csvBytes(lines, QStringLiteral("\n"), true), line, message);
    };

    // Lines that do not fit the layout.
    row("aliyun", {}, {aliyunHeader, good, "SPK0002,dev02,secret02,a1B2c3,extra"}, 3,
        "5 cells where the header has 4");
    row("bank", {}, {aliyunHeader, good, "", "SPK0003,dev03,secret03,a1B2c3"}, 3,
        "1 cell where the header has 4");
    row("tencent", {}, {tencentHeader, "speaker01,QUJD,P1"}, 2, "3 cells where the header has 4");
    row("selfhosted", {"server=1883,h"}, {"QRcode,topic,username", "SH1,t1,u", "SH2,t2"}, 3,
        "2 cells where the header has 3");
    // Values a device cannot do without.
    row("aliyun", {}, {aliyunHeader, "SPK0001,dev01,,a1B2c3"}, 2, "DeviceSecret is empty");
    row("payment", {}, {aliyunHeader, good, ",dev02,secret02,a1B2c3"}, 3,
        "the device number (QRCode) is empty");
    row("tencent", {}, {tencentHeader, "speaker01,,P1,TX1"}, 2, "DevicePSK is empty");
    row("huawei", {"server=1883,h"}, {"QRcode,device-id,secret", "HW1,d1,s1", "HW2,d2,"}, 3,
        "secret is empty");
    row("selfhosted", {}, {"QRcode,server,port,topic", "SH1,broker,,t"}, 2, "port is empty");
    // Values that would corrupt the profile the configurator sends.
    row("selfhosted", {}, {"QRcode,server,topic", "SH1,broker.example.com,t"}, 2,
        "server \"broker.example.com\" is not \"port,host\"");
    row("selfhosted", {"server=1883,h"}, {"QRcode,topic,password", "SH1,t,a<+>b"}, 2,
        "password contains \"<+>\"");
    row("selfhosted", {"server=1883,h"}, {"QRcode,topic", "SH1,t\rPassword:x"}, 2,
        "topic contains a line break");
    // A line end converted twice: "\r\r\n".
    row("aliyun", {}, {aliyunHeader, "SPK0001,dev01,secret01,a1B2c3\r\r"}, 2,
        "ProductKey contains a line break");
    // The configurator takes the first row of a device number; a second
    // one could never be reached.
    row("aliyun", {}, {aliyunHeader, good, "SPK0002,dev02,s,pk", "SPK0001,dev03,s,pk"}, 4,
        "device number SPK0001 is already on line 2");
    // Numbers are compared whole: one longer than a one-byte length, one
    // longer than the blocks the numbers are kept in, and numbers that begin
    // another.
    for (const int digits : {300, 70000}) {
        const QString longNumber = QStringLiteral("SPK") + QString(digits, QLatin1Char('7'));
        const QByteArray message =
            "device number " + longNumber.toLatin1() + " is already on line 2";
        row("aliyun", {},
            {aliyunHeader, longNumber + ",dev,s,pk", longNumber + "8,dev,s,pk", "SPK,dev,s,pk",
             longNumber + ",dev,s,pk"},
            5, message.constData());
    }
    // Repeats found among thousands of numbers, after the table of numbers
    // seen has grown several times: an early number, a late one, and one
    // that differs from an earlier one only in letter case (no repeat).
    {
        QStringList many{aliyunHeader};
        for (int i = 0; i < 5000; ++i)
            many << QStringLiteral("SPK%1,dev,s,pk").arg(i, 5, 10, QLatin1Char('0'));
        row("aliyun", {}, many + QStringList{"SPK00000,dev,s,pk"}, 5002,
            "device number SPK00000 is already on line 2");
        row("aliyun", {}, many + QStringList{"spk04999,dev,s,pk", "SPK04999,dev,s,pk"}, 5003,
            "device number SPK04999 is already on line 5001");
        // Long files are taken in pieces: of several problems, the one on
        // the earliest line is reported, wherever the pieces end.
        row("aliyun", {}, many + QStringList{"SPK90000,dev,,pk", "SPK00001,dev,s,pk"}, 5002,
            "DeviceSecret is empty");
        row("aliyun", {}, many + QStringList{"SPK00001,dev,s,pk", "SPK90000,dev,,pk"}, 5002,
            "device number SPK00001 is already on line 3");
        QStringList early = many;
        early[3000] = QStringLiteral("SPK90000,dev,,pk");
        row("aliyun", {}, early + QStringList{"SPK00001,dev,s,pk", "SPK90001,dev,s"}, 3001,
            "DeviceSecret is empty");
        // A refused line a few hundred lines before one that is not UTF-8.
        QStringList few = many.mid(0, 600);
        few[299] = QStringLiteral("SPK90000,dev,,pk");
        bytesRow("aliyun", {},
                 csvBytes(few, QStringLiteral("\n"), true) + "SPK90002,dev,s\xff,pk\n", 300,
                 "DeviceSecret is empty");
    }
    // Headers.
    row("aliyun", {}, {}, 1, "the file is empty");
    row("aliyun", {}, {"QRCode,DeviceName,ProductKey,DeviceSecret", good}, 1,
        "not the header of an Aliyun IoT credential file");
    row("payment", {}, {tencentHeader, "speaker01,QUJD,P1,TX1"}, 1,
        "not the header of an Aliyun IoT credential file");
    row("tencent", {}, {aliyunHeader, good}, 1, "not the header of a Tencent IoT credential file");
    row("aliyun", {}, {aliyunHeader + ",Extra", good}, 1, "the header has 5 cells");
    row("selfhosted", {"server=1883,h"}, {"QRcode,topic,host", "SH1,t,h"}, 1,
        "unknown column \"host\"");
    // The credential store's self-hosted file: its header and cell count.
    row("selfhosted", {}, {"QRCode,server,port,username,password", "SH1,h,1883,u,p"}, 1,
        "not the header of a self-hosted MQTT credential file "
        "(QRCode,server,port,username,password,topic)");
    row("selfhosted", {}, {"QRCode,server,port,topic,username,password", "SH1,h,1883,t,u,p"}, 1,
        "not the header of a self-hosted MQTT credential file");
    row("selfhosted", {}, {storeHeader, "SH1,h,1883,u,p,t", "SH2,h,1883,u,p"}, 3,
        "5 cells where the header has 6");
    row("selfhosted", {}, {storeHeader, "SH1,h,,u,p,t"}, 2, "port is empty");
    row("selfhosted", {}, {storeHeader, "SH1,,1883,u,p,t"}, 2, "server is empty");
    row("selfhosted", {}, {storeHeader, "SH1,h,1883,u,p,"}, 2, "topic is empty");
    row("selfhosted", {"username=u"}, {storeHeader, "SH1,h,1883,u,p,t"}, 1,
        "--username is given, but so is column username");
    row("mq", {}, {"QRCode,client-id", "MQ1,c"}, 1, "unknown column \"QRCode\"");
    row("huawei", {"server=1883,h"}, {"device-id,secret", "d,s"}, 1, "no QRcode column");
    row("huawei", {"server=1883,h"}, {"QRcode,secret,device-id,secret", "HW1,s,d,s"}, 1,
        "column \"secret\" appears twice");
    row("selfhosted", {"server=1883,h"}, {"QRcode,port,topic", "SH1,1883,t"}, 1,
        "column port goes with a server column");
    // Columns and options together.
    row("selfhosted", {"server=1883,h"}, {"QRcode,username", "SH1,u"}, 1,
        "scheme selfhosted needs topic");
    row("mq", {"instance-id=i", "access-key-id=k", "access-key-secret=s", "topic="},
        {"QRcode,client-id", "MQ1,c"}, 1, "scheme mq needs topic");
    row("aliyun", {"device-name=dev01"}, {aliyunHeader, good}, 1,
        "--device-name is given, but so is column DeviceName");
    row("huawei", {"server=1883,h"}, {"QRcode,server,port,device-id,secret", "HW1,h,1883,d,s"}, 1,
        "--server is given, but so is column server");
    row("aliyun", {"domain=a\nPassword:x"}, {aliyunHeader, good}, 0,
        "--domain contains a line break");

    // A NUL byte would end the value for the configurator's C strings.
    row("aliyun", {}, {aliyunHeader, good, QStringLiteral("SPK0002,dev\0002,s,pk")}, 3,
        "DeviceName contains a NUL byte");
    row("selfhosted", {"server=1883,h"}, {"QRcode,topic", QStringLiteral("SH1\0,t")}, 2,
        "QRcode contains a NUL byte");
    row("aliyun", {}, {QStringLiteral("QRCode,DeviceName\0,DeviceSecret,ProductKey"), good}, 1,
        "the header contains a NUL byte");

    // Bytes that are not UTF-8 (a file saved as GBK or Latin-1) are not
    // guessed at: two device numbers that differ only there would become
    // one.
    const QByteArray aliyunHead = aliyunHeader.toUtf8() + '\n';
    bytesRow("aliyun", {}, aliyunHead + "SPK\xE9,dev01,s,pk\nSPK\xE8,dev02,s,pk\n", 2,
             "QRCode is not valid UTF-8 (byte 4 of the line)");
    bytesRow("aliyun", {}, aliyunHead + "SPK0001,\xC9\xE8\xB1\xB8,s,pk\n", 2,
             "DeviceName is not valid UTF-8 (byte 9 of the line)");
    bytesRow("aliyun", {}, aliyunHead + "SPK0001,dev01,s\xC0\xAF,pk\n", 2,
             "DeviceSecret is not valid UTF-8 (byte 16");
    bytesRow("aliyun", {}, aliyunHead + "SPK0001,dev01,s,pk\xED\xA0\x80\n", 2,
             "ProductKey is not valid UTF-8 (byte 19");
    bytesRow("aliyun", {}, aliyunHead + "SPK0001,dev01,s,pk\xF4\x90\x80\x80\n", 2,
             "ProductKey is not valid UTF-8");
    bytesRow("aliyun", {}, aliyunHead + good.toUtf8() + "\r\nSPK0002,dev02,s,\xE4\xB8", 3,
             "ProductKey is not valid UTF-8");
    bytesRow("aliyun", {}, aliyunHead + "SPK0001,dev01,s,pk,\x80\n", 2,
             "the line is not valid UTF-8 (byte 20");
    bytesRow("aliyun", {}, "QRCode,DeviceName,DeviceSecret,Product\xFFKey\n" + good.toUtf8(), 1,
             "the header is not valid UTF-8 (byte 39");

    // UTF-8 the configurator's line cannot carry: it would refuse the row's
    // profile, so the row is not written.
    bytesRow("aliyun", {}, aliyunHead + good.toUtf8() + "\nSPK0002,d\xC3\xA9v02,s,pk\n", 3,
             "username contains a character outside printable ASCII");
    bytesRow("aliyun", {}, aliyunHead + "SPK\xE4\xB8\xAD,dev01,s,pk\n", 2,
             "QRcode contains a character outside printable ASCII");
    // Characters of two, three and four UTF-8 bytes, as a spreadsheet saves them.
    bytesRow("selfhosted", {},
             "QRcode,server,port,topic,username,password\n"
             "SH01,broker.example.com,1883,\xE4\xB8\xBB\xE9\xA2\x98/spk\xF0\x9F\x98\x80,u,p\n",
             2, "clientid contains a character outside printable ASCII");

    // Lines are read up to a bound, never whole: a line of exactly the
    // bound is read (its "\r\n" not counted), one byte more is refused.
    const int bound = 1024 * 1024;
    const QByteArray boundLine = "SH1," + QByteArray(bound - 4, 't') + "\r\n";
    bytesRow("selfhosted", {"server=1883,h"}, "QRcode,topic\r\n" + boundLine + "SH2\r\n", 3,
             "1 cell where the header has 2");
    bytesRow("selfhosted", {"server=1883,h"},
             "QRcode,topic\r\nSH1,t\r\nSH2," + QByteArray(bound - 3, 't') + "\r\nSH3,t\r\n", 3,
             "the line is longer than 1048576 bytes");
    bytesRow("aliyun", {}, QByteArray(3 * bound, '\0'), 1, "the line is longer than 1048576 bytes");

    // A port is a number from 1 to 65535, whether in a column of its own or
    // before the comma of a server.
    for (const char *port : {"-1", "99999999999999999999", "0", "65536", " 1883", "+1883", "1e3"}) {
        const QByteArray message = QByteArray("port \"") + port + "\" is not a port number";
        row("selfhosted", {}, {"QRcode,server,port,topic", QStringLiteral("SH1,h,%1,t").arg(port)},
            2, message.constData());
    }
    row("selfhosted", {}, {storeHeader, "SH1,h,1883,u,p,t", "SH2,h,65536,u,p,t"}, 3,
        "port \"65536\" is not a port number (1 to 65535)");
    row("huawei", {"server=-1,iot.example.com"}, {"QRcode,device-id,secret", "HW1,d,s"}, 2,
        "server \"-1,iot.example.com\" does not start with a port number (1 to 65535)");
    row("selfhosted", {"server=,h"}, {"QRcode,topic", "SH1,t"}, 2,
        "server \",h\" does not start with a port number");
}

// Nothing is left behind: no database where there was none, an earlier
// database byte for byte as it was, and no temporary file beside either.
void TestFenwrightBatch::refusesBadFile()
{
    QFETCH(QString, scheme);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, message);
    QVERIFY(writeFile(path(CsvName), file));
    const QString where =
        line > 0 ? QStringLiteral("%1:%2: ").arg(path(CsvName)).arg(line) : QString();

    QString err;
    QVERIFY(!runExport(scheme, options, path(CsvName), path(DatabaseName), &err));
    QVERIFY2(err.contains(where + message), qPrintable(err));
    QCOMPARE(err.count(QLatin1Char('\n')), 1); // the first problem, once
    QCOMPARE(filesIn(m_dir->path()), QStringList{QLatin1String(CsvName)});

    const QByteArray earlier = "an earlier database";
    QVERIFY(writeFile(path(DatabaseName), earlier));
    err.clear();
    QVERIFY(!runExport(scheme, options, path(CsvName), path(DatabaseName), &err));
    QVERIFY2(err.contains(where + message), qPrintable(err));
    QCOMPARE(readFile(path(DatabaseName)), earlier);
    QCOMPARE(filesIn(m_dir->path()),
             (QStringList{QLatin1String(CsvName), QLatin1String(DatabaseName)}));
}

void TestFenwrightBatch::reportsFileProblems_data()
{
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("writtenByAnotherRun"); // its lock beside the database is held
    QTest::addColumn<QString>("message");

    QTest::newRow("no such file") << "missing.csv" << DatabaseName << false << "cannot read";
    QTest::newRow("no such folder")
        << CsvName << "no-such-folder/out.db" << false << "cannot create a file in";
    QTest::newRow("a folder in the way") << CsvName << "folder" << false << "folder: cannot write";
    QTest::newRow("another run writing")
        << CsvName << DatabaseName << true
        << QStringLiteral("out.db is being written by another run (process %1")
               .arg(QCoreApplication::applicationPid());
}

void TestFenwrightBatch::reportsFileProblems()
{
    QFETCH(QString, csv);
    QFETCH(QString, database);
    QFETCH(bool, writtenByAnotherRun);
    QFETCH(QString, message);
    const BatchCase c = expectedBatches().value(QStringLiteral("aliyun"));
    QVERIFY(writeFile(path(CsvName), csvBytes(c.lines, QStringLiteral("\n"), true)));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    // The other run's unfinished database must survive.
    QLockFile otherRun(path(database) + QLatin1String(LockSuffix));
    const QString otherTemp = path(database) + QLatin1String(TemporaryInfix) + "Ab12Cd";
    if (writtenByAnotherRun) {
        QVERIFY(otherRun.tryLock(0));
        QVERIFY(writeFile(otherTemp, "rows being written"));
    }
    const QStringList before = filesIn(m_dir->path());

    QString err;
    QVERIFY(!runExport(c.scheme, c.options, path(csv), path(database), &err));
    QVERIFY2(err.contains(message), qPrintable(err));
    QCOMPARE(filesIn(m_dir->path()), before);
    QVERIFY(QFileInfo(path(QStringLiteral("folder"))).isDir());
    if (writtenByAnotherRun)
        QCOMPARE(readFile(otherTemp), QByteArray("rows being written"));
}

// A new run replaces the whole file, rows of the earlier one included, and
// leaves its permissions as they were.
void TestFenwrightBatch::replacesExistingDatabase()
{
    const BatchCase first = expectedBatches().value(QStringLiteral("selfhosted"));
    const BatchCase second = expectedBatches().value(QStringLiteral("tencent"));
    QString err;
    QVERIFY(writeFile(path(CsvName), csvBytes(first.lines, QStringLiteral("\n"), true)));
    QVERIFY(runExport(first.scheme, first.options, path(CsvName), path(DatabaseName), &err));
    const QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                 QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(path(DatabaseName), permissions));

    // What a killed run leaves: its unfinished database, and its lock,
    // naming a process that no longer runs. Files that are not this
    // database's leftovers stay.
    const QString leftover = path(DatabaseName) + QLatin1String(TemporaryInfix) + "Ab12Cd";
    QVERIFY(writeFile(leftover, "an unfinished database"));
    QVERIFY(writeFile(path(DatabaseName) + QLatin1String(LockSuffix),
                      QByteArray::number(deadProcessId()) + "\nfenwright\n" +
                          QSysInfo::machineHostName().toUtf8() + '\n'));
    const QStringList kept = {
        QStringLiteral("other.db%1Ab12Cd").arg(QLatin1String(TemporaryInfix)),
        QStringLiteral("out.db%1Ab12Cd7").arg(QLatin1String(TemporaryInfix)),
        QStringLiteral("out.db.Ab12Cd"),
        QStringLiteral("out.db.backup"),
    };
    for (const QString &name : kept)
        QVERIFY(writeFile(path(name), "not ours"));

    QVERIFY(writeFile(path(CsvName), csvBytes(second.lines, QStringLiteral("\r\n"), true)));
    QVERIFY(runExport(second.scheme, second.options, path(CsvName), path(DatabaseName), &err));
    QCOMPARE(err, QString());
    for (const QString &name : kept) {
        QCOMPARE(readFile(path(name)), QByteArray("not ours"));
        QVERIFY(QFile::remove(path(name)));
    }
    const TableContents table =
        readTable(path(DatabaseName), deviceNumbers(first.rows) + deviceNumbers(second.rows));
    QCOMPARE(table.rows, second.rows);
    QCOMPARE(table.lookups, QVector<QStringList>(first.rows.size()) + second.rows);
    QCOMPARE(QFile::permissions(path(DatabaseName)), permissions);
    QCOMPARE(filesIn(m_dir->path()),
             (QStringList{QLatin1String(CsvName), QLatin1String(DatabaseName)}));
}

void TestFenwrightBatch::reportsProgressOfLongFiles()
{
    const int devices = 2 * BatchExport::ProgressInterval + 500;
    QByteArray csv = "QRCode,DeviceName,DeviceSecret,ProductKey\n";
    for (int i = 0; i < devices; ++i)
        csv += QStringLiteral("SPK%1,dev%1,secret%1,a1B2c3\n")
                   .arg(i, 6, 10, QLatin1Char('0'))
                   .toLatin1();
    QVERIFY(writeFile(path(CsvName), csv));

    QString err;
    int written = 0;
    QVERIFY(
        runExport(QStringLiteral("aliyun"), {}, path(CsvName), path(DatabaseName), &err, &written));
    QCOMPARE(written, devices);
    QCOMPARE(err.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{
                 QStringLiteral("fenwright: 10000 devices"),
                 QStringLiteral("fenwright: 20000 devices"),
                 QStringLiteral("fenwright: %1 devices written to %2")
                     .arg(devices)
                     .arg(path(DatabaseName)),
             }));
    QCOMPARE(readTable(path(DatabaseName)).rows.size(), devices);
}

QTEST_GUILESS_MAIN(TestFenwrightBatch)
#include "tst_fenwright_batch.moc"

// Rows go into the table through a quick path that copies the values as
// ASCII, sixteen characters at a time, and leaves anything else to the
// checked path. Every character that needs a look is tried at every
// position of values of every length up to past two strides, in each
// column; a clean row must come out as the checked path writes it.
void TestFenwrightBatch::quickRowTakesOnlyCleanRows_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<bool>("refused"); // what the checked path says

    QTest::newRow("line feed") << QStringLiteral("\n") << true;
    QTest::newRow("carriage return") << QStringLiteral("\r") << true;
    QTest::newRow("NUL") << QString(1, QChar(0)) << true;
    QTest::newRow("less-than alone") << QStringLiteral("<") << false;
    QTest::newRow("separator") << QStringLiteral("<+>") << true;
    // The configurator refuses what its line cannot carry: outside
    // printable ASCII.
    QTest::newRow("Latin-1") << QString::fromUtf8("\xC3\xA9") << true;
    QTest::newRow("beyond Latin-1") << QString::fromUtf8("\xE4\xB8\xBB") << true;
    // Its low byte is a line feed: narrowing must not take it for one, nor
    // for plain ASCII.
    QTest::newRow("U+010A") << QString(1, QChar(0x010A)) << true;
    QTest::newRow("U+FF3C") << QString(1, QChar(0xFF3C)) << true;
    QTest::newRow("TAB") << QStringLiteral("\t") << true;
    QTest::newRow("unit separator") << QStringLiteral("\x1F") << true;
    QTest::newRow("DEL") << QStringLiteral("\x7F") << true;
}

void TestFenwrightBatch::quickRowTakesOnlyCleanRows()
{
    QFETCH(QString, character);
    QFETCH(bool, refused);

    MqttParameters base;
    base.server = QStringLiteral("1883,a1B2c3.iot-as-mqtt.cn-shanghai.aliyuncs.com");
    base.userName = QStringLiteral("dev01&a1B2c3");
    base.password = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    base.clientId = QStringLiteral("ZRWIFIa1B2c3dev01|securemode=3,signmethod=hmacsha1|");
    base.subTopic = QStringLiteral("/a1B2c3/dev01/user/get");
    base.pubTopic = QStringLiteral("/a1B2c3/dev01/user/update");
    base.protocolType = MqttParameters::AliyunPayment;
    constexpr int Texts = 6; // server to publish topic

    const auto checkedRow = [](const QString &deviceNumber, const MqttParameters &p,
                               MqttTableFile::RowBatch *batch) {
        const QStringList values = MqttTable::rowValues(deviceNumber, p);
        if (!MqttTable::rowProblem(values).isEmpty())
            return false;
        MqttTableFile::appendRow(values, batch);
        return true;
    };
    const auto sameBatch = [](const MqttTableFile::RowBatch &a, const MqttTableFile::RowBatch &b) {
        return a.bytes == b.bytes && a.ends == b.ends && a.rows == b.rows;
    };

    for (int length = 0; length <= 40; ++length) {
        const QString clean(length, QLatin1Char('k'));
        // The device number (twice in the row), then each text.
        for (int column = -1; column < Texts; ++column) {
            MqttParameters p = base;
            QString *const texts[Texts] = {&p.server,   &p.userName, &p.password,
                                           &p.clientId, &p.subTopic, &p.pubTopic};
            QString deviceNumber = QStringLiteral("SPK0001");
            QString &value = column < 0 ? deviceNumber : *texts[column];
            // The server keeps its port before anything tried.
            const QString head = column == 0 ? QStringLiteral("1883,") : QString();

            value = head + clean;
            MqttTableFile::RowBatch quick;
            MqttTableFile::RowBatch checked;
            const QString row = QStringLiteral("length %1, column %2").arg(length).arg(column);
            QVERIFY2(MqttTableFile::appendRow(deviceNumber, p, &quick), qPrintable(row));
            QVERIFY2(checkedRow(deviceNumber, p, &checked), qPrintable(row));
            QVERIFY2(sameBatch(quick, checked), qPrintable(row));

            for (int at = 0; at < length; ++at) {
                value = head + clean.left(at) + character + clean.mid(at + 1);
                MqttTableFile::RowBatch tried;
                const QString where =
                    QStringLiteral("length %1, column %2, at %3").arg(length).arg(column).arg(at);
                QVERIFY2(!MqttTableFile::appendRow(deviceNumber, p, &tried), qPrintable(where));
                QVERIFY2(tried.bytes.isEmpty() && tried.ends.empty() && tried.rows == 0,
                         qPrintable(where));
                MqttTableFile::RowBatch after;
                QCOMPARE(checkedRow(deviceNumber, p, &after), !refused);
            }
        }
    }
}
