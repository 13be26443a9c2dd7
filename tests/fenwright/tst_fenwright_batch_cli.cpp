// Batch mode through the fenwright program, run as a script would run it:
// relative paths, options beside the file, exit status and standard error.
#include "batchtesttools.h"
#include "expectedrows.h"
#include "runfenwright.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace BatchTestTools;

// Runs the fenwright executable as a separate process against a fresh temporary directory and
// checks its exit code, standard error, standard output and the database it writes. Each *_data
// function supplies rows that the matching test reads with QFETCH. Test data comes from
// expectedBatches() and BatchTestTools. init() runs before every row, so each row starts in an
// empty directory and filesIn() listings reflect only that row. Two tests need Unix: one uses a
// named pipe, the other uses umask through /bin/sh and stat.
class TestFenwrightBatchCli : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writesDatabase_data();
    void writesDatabase();
    void refuses_data();
    void refuses();
    void helpDescribesBatchMode();
    void runInProgress_data();
    void runInProgress();
    void newDatabaseFollowsUmask_data();
    void newDatabaseFollowsUmask();

private:
    // Replaced by init() before each row. Resetting the unique_ptr destroys the previous
    // QTemporaryDir, which removes that directory and its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

using Run = RunFenwright::Run;

// No display: the program must not need one in batch mode either.
Run runFenwright(const QString &workingDirectory, const QStringList &arguments)
{
    // RunFenwright::run takes the arguments first and the working directory second. Relative paths
    // such as in.csv and out.db are resolved against that directory.
    return RunFenwright::run(arguments, workingDirectory);
}

// Prefixes each option with "--", so "product-id=P1" becomes "--product-id=P1". Each option stays
// a single argument even if it contains commas. An empty list gives no arguments.
QStringList optionArguments(const QStringList &options)
{
    QStringList arguments;
    for (const QString &option : options)
        arguments << QStringLiteral("--") + option;
    return arguments;
}

} // namespace

void TestFenwrightBatchCli::init()
{
    // A new directory per row is what lets refuses() require that in.csv is the only file present.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Options that apply to every device, some with commas of their own.
void TestFenwrightBatchCli::writesDatabase_data()
{
    QTest::addColumn<QString>("batch");
    // Each row name is also the key into expectedBatches(). A name with no entry yields a default
    // BatchCase with no rows, which the QVERIFY on c.rows catches.
    for (const char *name : {"aliyun domain", "tencent", "selfhosted shared server",
                             "selfhosted credential store file", "mq", "huawei server per device"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestFenwrightBatchCli::writesDatabase()
{
    QFETCH(QString, batch);
    const BatchCase c = expectedBatches().value(batch);
    QVERIFY(!c.rows.isEmpty());
    // Uses CRLF line endings, so the program must accept Windows-style lines.
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("in.csv")),
                      csvBytes(c.lines, QStringLiteral("\r\n"), true)));

    const Run run = runFenwright(m_dir->path(), QStringList{QStringLiteral("--scheme"), c.scheme,
                                                            QStringLiteral("--csv=in.csv"),
                                                            QStringLiteral("--db=out.db")} +
                                                    optionArguments(c.options));
    // Standard error is compared first, so a failure reports the program's complaint before the
    // bare exit code.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString());
    QCOMPARE(readTable(m_dir->filePath(QStringLiteral("out.db"))).rows, c.rows);
}

void TestFenwrightBatchCli::refuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // In these rows, exit status 2 marks a problem with the input or database, and 1 marks a
    // problem with the arguments.
    QTest::addColumn<QString>("named"); // what standard error must name

    const QStringList aliyun = {QStringLiteral("--scheme"), QStringLiteral("aliyun")};
    const QString csv = QStringLiteral("--csv=in.csv");
    const QString db = QStringLiteral("--db=out.db");
    QTest::newRow("bad line") << aliyun + QStringList{csv, db} << 2
                              << "in.csv:3: DeviceSecret is empty";
    QTest::newRow("no such file") << aliyun + QStringList{QStringLiteral("--csv=none.csv"), db} << 2
                                  << "cannot read none.csv";
    // A line without end: refused after a bounded read, not loaded whole.
    QTest::newRow("endless line") << aliyun + QStringList{QStringLiteral("--csv=/dev/zero"), db}
                                  << 2 << "/dev/zero:1: the line is longer than 1048576 bytes";
    // Each of these rows leaves out a required option or adds one that does not fit the scheme,
    // and expects exit status 1.
    QTest::newRow("file without database") << aliyun + QStringList{csv} << 1 << "--db";
    QTest::newRow("database without file") << aliyun + QStringList{db} << 1 << "--csv";
    QTest::newRow("no scheme") << QStringList{csv, db} << 1 << "--scheme";
    QTest::newRow("option of another scheme")
        << aliyun + QStringList{csv, db, QStringLiteral("--product-id=P1")} << 1
        << "--product-id does not apply to scheme aliyun";
}

// Whatever went wrong, no database and nothing on standard output.
void TestFenwrightBatchCli::refuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, named);
    // Written for every row, even rows whose --csv names another file, so the final listing can
    // tell in.csv apart from anything the program left behind.
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("in.csv")),
                      "QRCode,DeviceName,DeviceSecret,ProductKey\n"
                      "SPK0001,dev01,secret01,a1B2c3\n"
                      "SPK0002,dev02,,a1B2c3\n"));

    const Run run = runFenwright(m_dir->path(), arguments);
    QCOMPARE(run.exitCode, exitCode);
    // On failure, prints the whole standard error.
    QVERIFY2(run.err.contains(named), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    // A refused run must leave no database, lock or temporary file.
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("in.csv")});
}

void TestFenwrightBatchCli::helpDescribesBatchMode()
{
    const Run run = runFenwright(m_dir->path(), {QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    // Only checks that each string appears somewhere in standard output, not where or in what
    // order.
    for (const char *word : {"--csv", "--db", "MQTT", "QRcode,server,username,password,clientid",
                             "device number,DeviceName,DeviceSecret,ProductKey",
                             "DeviceName,DevicePSK,ProductID,device number",
                             "QRCode,server,port,username,password,topic", "port"})
        QVERIFY2(run.out.contains(QLatin1String(word)), word);
}

// A run caught in the middle of its file (fed through a pipe that the test
// holds open, so it cannot finish early): a second run into the same
// database is refused and leaves the first one's files alone; the first
// then either finishes or is killed with SIGKILL. Either way the next run
// leaves nothing but the database, and a database it replaces keeps its
// permissions.
void TestFenwrightBatchCli::runInProgress_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("finishes") << false;
    QTest::newRow("killed") << true;
}

void TestFenwrightBatchCli::runInProgress()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a named pipe");
#else
    QFETCH(bool, killed);
    const QDir dir(m_dir->path());
    const BatchCase small = expectedBatches().value(QStringLiteral("aliyun"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("in.csv")),
                      csvBytes(small.lines, QStringLiteral("\n"), true)));
    const QStringList aliyun = {QStringLiteral("--scheme"), QStringLiteral("aliyun"),
                                QStringLiteral("--db=out.db")};
    // The first run creates out.db normally. Its mode is then set to 0640, so the final check
    // shows whether a replacing run keeps the existing permissions.
    Run run = runFenwright(m_dir->path(), aliyun + QStringList{QStringLiteral("--csv=in.csv")});
    QCOMPARE(run.exitCode, 0);
    // On Unix, Qt maps Owner and User to the same bits, so these five flags make rw-r-----.
    const QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                 QFileDevice::ReadGroup; // 0640
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("out.db")), permissions));

    const QByteArray pipe = QFile::encodeName(dir.filePath(QStringLiteral("in.pipe")));
    QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
    QProcess first;
    first.setWorkingDirectory(m_dir->path());
    // The program's standard error goes straight to the test's, so its complaints show up in the
    // test log.
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(FENWRIGHT_EXECUTABLE),
                aliyun + QStringList{QStringLiteral("--csv=in.pipe")});
    QVERIFY(first.waitForStarted());
    // The write end opens once the program has opened the read end.
    // A program that ends early makes a write fail instead of killing the test.
    ::signal(SIGPIPE, SIG_IGN);
    int writer = -1;
    const auto closeWriter = [&writer] {
        if (writer >= 0)
            ::close(writer);
        writer = -1;
    };
    // On any early return from a failed check, closing the write end gives the program end-of-file
    // instead of leaving it blocked on the pipe.
    const auto closeOnFailure = qScopeGuard(closeWriter);
    const auto openWriter = [&] {
        if (writer < 0)
            writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(openWriter(), RunFenwright::TimeoutMs);
    // Clears O_NONBLOCK so the large write below blocks until the pipe accepts every byte instead
    // of stopping part-way.
    QCOMPARE(::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) & ~O_NONBLOCK), 0);
    const auto send = [&writer](const QByteArray &bytes) {
        // True only if the whole buffer went out in one call.
        return ::write(writer, bytes.constData(), size_t(bytes.size())) == bytes.size();
    };
    // Far more than the program reads at once: it has begun its database.
    const int devices = 20000;
    QByteArray lines = small.lines.constFirst().toUtf8() + '\n';
    for (int i = 0; i < devices; ++i)
        lines += QStringLiteral("SPK%1,dev%1,secret%1,a1B2c3\n")
                     .arg(i, 6, 10, QLatin1Char('0'))
                     .toLatin1();
    // A blocking pipe write returns only after all but a pipe buffer's worth has been read, so the
    // program is well into the input.
    QVERIFY(send(lines));
    const auto leftovers = [&dir] {
        return dir.entryList({QStringLiteral("out.db.fenwright-*")}, QDir::Files | QDir::Hidden);
    };
    // Waits until the program has created both its lock file and its temporary database.
    QTRY_COMPARE_WITH_TIMEOUT(leftovers().size(), 2, RunFenwright::TimeoutMs);
    const QStringList during = leftovers();
    // entryList sorts by name here, so "lock" comes before "tmp-".
    QCOMPARE(during.constFirst(), QStringLiteral("out.db.fenwright-lock"));
    QVERIFY(during.constLast().startsWith(QLatin1String("out.db.fenwright-tmp-")));

    run = runFenwright(m_dir->path(), aliyun + QStringList{QStringLiteral("--csv=in.csv")});
    QCOMPARE(run.exitCode, 2);
    // The refusal must name the running program's process ID.
    QVERIFY2(run.err.contains(QStringLiteral("out.db is being written by another run (process %1")
                                  .arg(first.processId())),
             qPrintable(run.err));
    // The refused run must not remove or touch the first run's lock and temporary file.
    QCOMPARE(leftovers(), during);

    if (killed) {
        first.kill(); // SIGKILL: nothing of the program runs any more
        QVERIFY(first.waitForFinished(RunFenwright::TimeoutMs));
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        closeWriter();
        // SIGKILL gives the program no chance to clean up, so its lock and temporary file stay
        // behind.
        QCOMPARE(leftovers(), during);
        // Despite the stale lock, this run must succeed, replace the database with the small case,
        // and clear the stale files; the final listing checks the cleanup.
        run = runFenwright(m_dir->path(), aliyun + QStringList{QStringLiteral("--csv=in.csv")});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readTable(dir.filePath(QStringLiteral("out.db"))).rows, small.rows);
    } else {
        // One more line, then closing the pipe, gives the program end-of-file so it can finish.
        QVERIFY(send("SPK999999,dev,secret,a1B2c3\n"));
        closeWriter();
        QVERIFY(first.waitForFinished(RunFenwright::TimeoutMs));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        // 20000 generated lines plus the extra one make 20001 rows; the header is not counted.
        QCOMPARE(readTable(dir.filePath(QStringLiteral("out.db"))).rows.size(), devices + 1);
    }
    // filesIn() lists no pipe.
    QCOMPARE(filesIn(m_dir->path()),
             (QStringList{QStringLiteral("in.csv"), QStringLiteral("out.db")}));
    // Holds in both branches: the database written over the 0640 file is still 0640.
    QCOMPARE(QFile::permissions(dir.filePath(QStringLiteral("out.db"))), permissions);
#endif
}

// A new database holds every device's password: it gets what the user's
// umask gives a new file, not more.
void TestFenwrightBatchCli::newDatabaseFollowsUmask_data()
{
    QTest::addColumn<QString>("umask");
    QTest::addColumn<int>("mode");
    // A new file requested with 0666 and a umask of 022 gets 0666 & ~022 = 0644.
    QTest::newRow("022") << "022" << 0644;
    QTest::newRow("077") << "077" << 0600;
    QTest::newRow("002") << "002" << 0664;
}

void TestFenwrightBatchCli::newDatabaseFollowsUmask()
{
#ifndef Q_OS_UNIX
    QSKIP("umask is a Unix setting");
#else
    QFETCH(QString, umask);
    QFETCH(int, mode);
    const BatchCase c = expectedBatches().value(QStringLiteral("aliyun"));
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("in.csv")),
                      csvBytes(c.lines, QStringLiteral("\n"), true)));
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    // In sh -c, $0 receives the executable path and "$@" receives the rest. exec replaces the
    // shell, so the program inherits the umask and its exit code is the one checked.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("umask %1 && exec \"$0\" \"$@\"").arg(umask),
                   QStringLiteral(FENWRIGHT_EXECUTABLE), QStringLiteral("--scheme=aliyun"),
                   QStringLiteral("--csv=in.csv"), QStringLiteral("--db=out.db")});
    QVERIFY(process.waitForFinished(RunFenwright::TimeoutMs));
    QCOMPARE(process.exitCode(), 0);
    struct stat status;
    QCOMPARE(
        ::stat(QFile::encodeName(m_dir->filePath(QStringLiteral("out.db"))).constData(), &status),
        0);
    // Masks away the file-type bits, keeping only the permission bits.
    QCOMPARE(int(status.st_mode & 0777), mode);
#endif
}

// Uses QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFenwrightBatchCli)
#include "tst_fenwright_batch_cli.moc"
