// The production record file, on disk.
#include "../common/testfiles.h"
#include "productionrecord.h"

#include <QDir>
#include <QTemporaryDir>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif
#include <QtTest>

using TestFiles::readFile;

namespace {
// A fixed moment with whole seconds, so every expected line can spell out its date as "2025年03月05日
// 09:05:07," and read() can be checked to return exactly this time.
const QDateTime March5 = QDateTime(QDate(2025, 3, 5), QTime(9, 5, 7));
} // namespace

// Each data function fills a table whose rows QtTest runs one by one through the test of the same
// name, which takes the row's values with QFETCH.
class TestProductionRecord : public QObject
{
    Q_OBJECT

private slots:
    void line_data();
    void line();
    void headerOnlyIntoNewOrEmptyFile_data();
    void headerOnlyIntoNewOrEmptyFile();
    void unwritableFileReportsFailure();
    void fileNameFromField_data();
    void fileNameFromField();
    void encodedInCodePage_data();
    void encodedInCodePage();
    void recordInSystemCodePage();
    void readBack_data();
    void readBack();
    void writtenLinesReadBack();
};

void TestProductionRecord::line_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");
    // Every line ends with the time, a comma and a line feed; before it, each value is written as
    // a quote, a tab, the value, a quote and a comma.
    const QString date = QString::fromUtf8("2025年03月05日 09:05:07,\n");
    // Four values for a 4G device and two for a WiFi one; line() writes as many fields as it is
    // given, with no check against a kind.
    QTest::newRow("4G") << QStringList{"SMS99231", "866580896712345", "89860321245678901234",
                                       "460011234567890"}
                        << QString(
                               "\"\tSMS99231\",\"\t866580896712345\",\"\t89860321245678901234\","
                               "\"\t460011234567890\",") +
                               date;
    QTest::newRow("wifi") << QStringList{"SMS99231", "1C:2B:3A:4D:5E:6F"}
                          << QString("\"\tSMS99231\",\"\t1C:2B:3A:4D:5E:6F\",") + date;
    // A reply ending in a single "\r\n" leaves it in the IMSI.
    QTest::newRow("line break in value") << QStringList{"A1", "1", "2", "4600\r\n"}
                                         << QString("\"\tA1\",\"\t1\",\"\t2\",\"\t4600\",") + date;
    // The quote inside the value is doubled, so "A\"1" becomes "\tA""1" between the outer quotes.
    QTest::newRow("quote in value") << QStringList{"A\"1"} << QString("\"\tA\"\"1\",") + date;
}

void TestProductionRecord::line()
{
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    // line() builds only the text from the values and the time, and never touches a file.
    QCOMPARE(ProductionRecord::line(values, March5), expected);
}

void TestProductionRecord::headerOnlyIntoNewOrEmptyFile_data()
{
    // The kind travels as an int and is cast back to ProductionRecord::Kind before append() is
    // called.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("emptyFileFirst");
    QTest::addColumn<QByteArray>("header");
    const QByteArray lte("DeviceName,IMEI,ICCID,IMSI,Production time,\n");
    const QByteArray wifi("DeviceName,MAC,Production time,\n");
    QTest::newRow("4G, new file") << int(ProductionRecord::Kind::Lte) << false << lte;
    QTest::newRow("wifi, new file") << int(ProductionRecord::Kind::Wifi) << false << wifi;
    // Left empty by a crash between creating the file and writing to it.
    QTest::newRow("4G, empty file") << int(ProductionRecord::Kind::Lte) << true << lte;
    QTest::newRow("wifi, empty file") << int(ProductionRecord::Kind::Wifi) << true << wifi;
}

void TestProductionRecord::headerOnlyIntoNewOrEmptyFile()
{
    QFETCH(int, kind);
    QFETCH(bool, emptyFileFirst);
    QFETCH(QByteArray, header);
    QTemporaryDir dir;
    // The LTE file name is only a path in the temporary folder; the kind passed to append() alone
    // decides the header.
    const QString path = dir.filePath(ProductionRecord::lteFileName());
    // A zero-length file must be treated like a missing one: append() still writes the header
    // before the first line.
    if (emptyFileFirst) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(QFileInfo(path).isFile());
    }
    const auto k = ProductionRecord::Kind(kind);
    // Two appends show that the header is written once, with the second call adding just its own
    // line.
    QVERIFY(ProductionRecord::append(path, k, {"A1", "1"}, March5));
    QVERIFY(ProductionRecord::append(path, k, {"A2", "2"}, March5));
    // The expected bytes are UTF-8 because the tests run in the C.UTF-8 locale, whose code page
    // append() uses.
    const QByteArray date = QString::fromUtf8("2025年03月05日 09:05:07,\n").toUtf8();
    QCOMPARE(readFile(path), header + "\"\tA1\",\"\t1\"," + date + "\"\tA2\",\"\t2\"," + date);
}

void TestProductionRecord::unwritableFileReportsFailure()
{
    QTemporaryDir dir;
    // A directory where the file should be: cannot be opened for appending,
    // whoever runs the test.
    const QString path = dir.filePath(QStringLiteral("busy.csv"));
    // With a directory at the file's path, opening for append fails; append() must report it
    // through error and leave the directory in place.
    QVERIFY(QDir().mkdir(path));
    QString error;
    QVERIFY(!ProductionRecord::append(path, ProductionRecord::Kind::Lte, {"A1"}, March5, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QFileInfo(path).isDir());
    // A folder that does not exist.
    QVERIFY(!ProductionRecord::append(dir.filePath(QStringLiteral("no/such/r.csv")),
                                      ProductionRecord::Kind::Lte, {"A1"}, March5));
}

void TestProductionRecord::fileNameFromField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("fileName");
    // An empty field gives the default name, and a typed one always gets ".csv" added, even when
    // it already ends in ".csv".
    QTest::newRow("default") << QString() << QString::fromUtf8("生产记录.csv");
    QTest::newRow("typed") << QStringLiteral("line3") << QStringLiteral("line3.csv");
    QTest::newRow("already .csv") << QStringLiteral("line3.csv") << QStringLiteral("line3.csv.csv");
}

void TestProductionRecord::fileNameFromField()
{
    QFETCH(QString, field);
    QFETCH(QString, fileName);
    QCOMPARE(ProductionRecord::fileNameFromField(field), fileName);
}

void TestProductionRecord::encodedInCodePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    // A Chinese Windows PC's 8-bit code page: "年" is C4 EA, "月" D4 C2,
    // "日" C8 D5; no byte-order mark.
    QTest::newRow("GBK") << QString::fromUtf8("2025年03月05日") << QByteArray("GBK")
                         << QByteArray("2025\xC4\xEA"
                                       "03\xD4\xC2"
                                       "05\xC8\xD5");
    // windows-1252 holds "é" as the byte E9 but has no "年", which becomes "?".
    QTest::newRow("western, a character it lacks")
        << QString::fromUtf8("é年") << QByteArray("windows-1252") << QByteArray("\xE9?");
    // The tests run in the C.UTF-8 locale.
    QTest::newRow("the system's") << QString::fromUtf8("年") << QByteArray()
                                  << QByteArray("\xE5\xB9\xB4");
}

void TestProductionRecord::encodedInCodePage()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, bytes);
    QCOMPARE(ProductionRecord::encode(text, codePage), bytes);
}

void TestProductionRecord::recordInSystemCodePage()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.csv"));
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 5 lets the locale's code page be chosen, as a Chinese Windows PC has it.
    QTextCodec *previous = QTextCodec::codecForLocale();
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    QVERIFY(gbk);
    // The previous codec is restored before any QVERIFY, so a failing append() cannot leave GBK
    // set for the tests that follow.
    QTextCodec::setCodecForLocale(gbk);
    const bool ok =
        ProductionRecord::append(path, ProductionRecord::Kind::Wifi, {"A1", "M"}, March5);
    QTextCodec::setCodecForLocale(previous);
    const QByteArray date = "2025\xC4\xEA"
                            "03\xD4\xC2"
                            "05\xC8\xD5";
#else
    const bool ok =
        ProductionRecord::append(path, ProductionRecord::Kind::Wifi, {"A1", "M"}, March5);
    // Qt 6 offers no way to change the locale's code page, so the expected date is whatever
    // encode() gives for the system's.
    const QByteArray date = ProductionRecord::encode(QString::fromUtf8("2025年03月05日"));
#endif
    QVERIFY(ok);
    // Only the end is compared, since a new file starts with the header; the time digits and
    // separators are ASCII in either code page.
    QVERIFY(readFile(path).endsWith("\"\tA1\",\"\tM\"," + date + " 09:05:07,\n"));
}

void TestProductionRecord::readBack_data()
{
    QTest::addColumn<QByteArray>("content");
    // ok is what read() returns, wifi the kind it reports, firstValues and count the first entry's
    // values and the number of entries.
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("wifi");
    QTest::addColumn<QStringList>("firstValues");
    QTest::addColumn<int>("count");

    const QByteArray lte = "DeviceName,IMEI,ICCID,IMSI,Production time,\n";
    const QByteArray wifi = "DeviceName,MAC,Production time,\n";
    const QByteArray utf8Date = "2025\xE5\xB9\xB4"
                                "03\xE6\x9C\x88"
                                "05\xE6\x97\xA5 09:05:07,";
    const QByteArray gbkDate = "2025\xC4\xEA"
                               "03\xD4\xC2"
                               "05\xC8\xD5 09:05:07,";
    const QByteArray lteLine = "\"\tSMS1\",\"\t8665\",\"\t8986\",\"\t4600\",";
    const QStringList lteValues = {"SMS1", "8665", "8986", "4600"};

    QTest::newRow("4G, UTF-8") << lte + lteLine + utf8Date + "\n"
                               << true << false << lteValues << 1;
    // The same layout with GBK date bytes must be read as well as the UTF-8 form.
    QTest::newRow("4G, GBK, two lines") << lte + lteLine + gbkDate + "\n" + lteLine + gbkDate + "\n"
                                        << true << false << lteValues << 2;
    QTest::newRow("WiFi") << wifi + "\"\tW1\",\"\t1C:2B:3A:4D:5E:6F\"," + utf8Date + "\n"
                          << true << true << QStringList{"W1", "1C:2B:3A:4D:5E:6F"} << 1;
    // A file that existed empty before the first record got none.
    QTest::newRow("no header, WiFi by its columns") << "\"\tW1\",\"\tAA\"," + utf8Date + "\n"
                                                    << true << true << QStringList{"W1", "AA"} << 1;
    // A CR before the line feed must not end up in the last value or the date.
    QTest::newRow("saved with CRLF") << lte + lteLine + utf8Date + "\r\n"
                                     << true << false << lteValues << 1;
    QTest::newRow("doubled quote")
        << lte + "\"\tA\"\"1\",\"\t2\",\"\t3\",\"\t4\"," + utf8Date + "\n"
        << true << false << QStringList{"A\"1", "2", "3", "4"} << 1;
    QTest::newRow("header only") << lte << true << false << QStringList() << 0;
    // A line cut off inside its date fails the whole read.
    QTest::newRow("half a line") << lte + lteLine + "2025" << false << false << QStringList() << 0;
    // Month 13 does not form a valid date, so the line is rejected, not skipped.
    QTest::newRow("impossible date") << lte + lteLine +
                                            "2025\xE5\xB9\xB4"
                                            "13\xE6\x9C\x88"
                                            "05\xE6\x97\xA5 09:05:07,\n"
                                     << false << false << QStringList() << 0;
    // A CSV with neither a known header nor the quoted, tab-led fields is refused.
    QTest::newRow("another CSV") << QByteArray("a,b,c\n1,2,3\n") << false << false << QStringList()
                                 << 0;
}

void TestProductionRecord::readBack()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(bool, wifi);
    QFETCH(QStringList, firstValues);
    QFETCH(int, count);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    QVector<ProductionRecord::Entry> entries;
    // Starting from Lte lets the WiFi rows prove that read() set the kind.
    ProductionRecord::Kind kind = ProductionRecord::Kind::Lte;
    QString error;
    QCOMPARE(ProductionRecord::read(path, &entries, &kind, &error), ok);
    if (!ok) {
        // On failure only the error's "line " prefix is checked; entries and kind are left
        // untested.
        QVERIFY(error.startsWith(QLatin1String("line ")));
        return;
    }
    QCOMPARE(kind, wifi ? ProductionRecord::Kind::Wifi : ProductionRecord::Kind::Lte);
    QCOMPARE(entries.size(), count);
    if (count) {
        QCOMPARE(entries.first().values, firstValues);
        QCOMPARE(entries.first().when, March5);
        QCOMPARE(entries.first().lineNumber, content.startsWith("\"") ? 1 : 2);
    }
}

void TestProductionRecord::writtenLinesReadBack()
{
    // What append() writes, read() returns, in the system's code page.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    const QStringList first = {"SMS1", "866580896712345", "89860321245678901234",
                               "460011234567890"};
    const QStringList second = {"SMS2", "866580896712346", "89860321245678901235",
                                "460011234567891"};
    QVERIFY(ProductionRecord::append(path, ProductionRecord::Kind::Lte, first, March5));
    // The second time is one second later, to show that each line's own time is read back, not the
    // first one's.
    QVERIFY(ProductionRecord::append(path, ProductionRecord::Kind::Lte, second, March5.addSecs(1)));
    QVector<ProductionRecord::Entry> entries;
    // kind and error are optional; read() is given only the entries here.
    QVERIFY(ProductionRecord::read(path, &entries));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).values, first);
    QCOMPARE(entries.at(1).values, second);
    QCOMPARE(entries.at(1).when, March5.addSecs(1));
    QCOMPARE(entries.at(1).lineNumber, 3);
}

QTEST_GUILESS_MAIN(TestProductionRecord)
#include "tst_productionrecord.moc"
