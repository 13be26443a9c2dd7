// How long one speaker takes at the bench in database mode with a 4G
// production record: from the scanner's Enter to the buttons coming back
// (AT+INFO, its reply, the lookup, the set, its reply, the record), against
// the simulated speaker with a profile database of 100,000 rows written by
// the fenwright program, on the offscreen platform. The two replies each
// end after 100 ms of quiet; the rest is the tool's own work.
#include "../../tests/common/profiledatabase.h"
#include "atchannel.h"
#include "benchtools.h"
#include "filedialogchoice.h"
#include "harrowgatesession.h"
#include "harrowgatewindow.h"
#include "mqttdatabase.h"
#include "productionrecord.h"
#include "speakersim.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Speakers = 20;
constexpr int Rows = 100000;
constexpr int WaitMs = 5000;
// The two quiet periods that end the replies.
constexpr double ReplyWindowsMs = 2 * 100.0;

QString deviceNumber(int i)
{
    return QStringLiteral("HG%1").arg(i, 9, 10, QLatin1Char('0'));
}

// A self-hosted credential file of Rows devices, for fenwright to make the
// database of.
QByteArray credentialRows()
{
    QByteArray rows;
    for (int i = 0; i < Rows; ++i) {
        rows += QStringLiteral("%1,broker%2.example.com,1883,spk/%1,user%2,pw%2\r\n")
                    .arg(deviceNumber(i))
                    .arg(i % 97)
                    .toLatin1();
    }
    return rows;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("BENCH_TRACE"))
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // The session's own debug lines (the tool writes them unconditionally).
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg || qEnvironmentVariableIsSet("BENCH_TRACE"))
            std::fprintf(stderr, "%s\n",
                         qPrintable(qFormatLogMessage(type, QMessageLogContext(), msg)));
    });
    QApplication app(argc, argv);
    const BenchTools::ToolSandbox sandbox;

    const QString database = sandbox.filePath(QStringLiteral("profiles.db"));
    QElapsedTimer made;
    made.start();
    QString error;
    if (!ProfileDatabase::write(database, credentialRows(), &error)) {
        std::printf("fenwright could not write the database: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("database of %d rows written by fenwright in %.1f s\n", Rows,
                made.elapsed() / 1000.0);

    harrowgate::Brackwell window;
    window.show();
    auto *clientId = window.findChild<QLineEdit *>(QStringLiteral("__mqttclientid"));
    auto *setButton = window.findChild<QPushButton *>(QStringLiteral("setinfo"));
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("cboxPortName"));
    QTest::mouseClick(window.findChild<QCheckBox *>(QStringLiteral("radioButton")), Qt::LeftButton,
                      {}, QPoint(8, 8));
    // "加载数据库", and the file typed into its dialog.
    BenchTools::chooseInFileDialog(window.findChild<QPushButton *>(QStringLiteral("loadcsv")),
                                   database);

    std::vector<double> cycle;
    std::vector<double> own;
    for (int i = 0; i < Speakers; ++i) {
        SpeakerSim sim;
        sim.setImsi(QStringLiteral("46001%1").arg(1000000000 + i));
        if (!sim.plugIn(QStringLiteral("lte-19d1")) ||
            !QTest::qWaitFor([&] { return ports->currentText() == sim.portName(); }, WaitMs)) {
            std::printf("speaker %d not listed\n", i);
            return 1;
        }
        // Numbers spread over the whole table, the last row among them.
        const QString number = deviceNumber((Rows - 1) - i * (Rows / Speakers));
        clientId->setFocus();
        clientId->setText(number);
        // An event loop of its own, not a polling wait: the simulated
        // speaker answers from this thread, and a poll's sleeps would be
        // counted as its reply time.
        QEventLoop loop;
        QElapsedTimer timer;
        double ms = -1;
        const auto connection =
            QObject::connect(window.session()->channel(), &AtChannel::transactionEnded, [&] {
                ms = double(timer.nsecsElapsed()) / 1e6;
                loop.quit();
            });
        QTimer::singleShot(WaitMs, &loop, &QEventLoop::quit);
        timer.start();
        QTest::keyClick(clientId, Qt::Key_Return);
        if (ms < 0)
            loop.exec();
        if (ms < 0 || !setButton->isEnabled()) {
            std::printf("speaker %d: no end\n", i);
            return 1;
        }
        QObject::disconnect(connection);
        if (!sim.profile("MQTT").contains(number.toLatin1())) {
            std::printf("speaker %d: profile not set\n", i);
            return 1;
        }
        cycle.push_back(ms);
        own.push_back(ms - ReplyWindowsMs);
        sim.unplug();
    }
    if (window.session()->confirmedSets() != Speakers) {
        std::printf("only %d sets confirmed\n", window.session()->confirmedSets());
        return 1;
    }
    BenchTools::printTimes("Enter to buttons back", cycle, "speakers");
    BenchTools::printTimes("beyond the two 100 ms reply windows", own, "speakers");

    // The tool's own steps of a cycle, timed alone on the same files: the
    // lookup (the table has no index, so a full scan) and the record
    // (appended, flushed and synced).
    std::vector<double> lookups;
    std::vector<double> records;
    MqttDatabase db;
    db.open(database);
    for (int i = 0; i < Speakers; ++i) {
        QStringList row;
        QElapsedTimer timer;
        timer.start();
        db.lookup(deviceNumber((Rows - 1) - i * (Rows / Speakers)), &row);
        lookups.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        ProductionRecord::append(QStringLiteral("steps.csv"), ProductionRecord::Kind::Lte,
                                 {row.value(10), QStringLiteral("866580896712340"),
                                  QStringLiteral("89860321245678901236"),
                                  QStringLiteral("460011234567890")},
                                 QDateTime::currentDateTime());
        records.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    BenchTools::printTimes("  of it: lookup in 100,000 rows", lookups, "speakers");
    BenchTools::printTimes("  of it: record appended and synced", records, "speakers");
    std::printf("Goal: the two reply windows plus at most 20 ms of the tool's own work.\n");
    return 0;
}
