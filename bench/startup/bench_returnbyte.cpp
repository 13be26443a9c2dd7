// Brackwell's Return to the first byte at the speaker: the scanner's Return
// in the Aliyun IoT device-number field in batch mode, to the command
// arriving at the simulated speaker on its pseudo-terminal, the window on the
// offscreen platform. The speaker stays plugged in between Returns, as on the
// line between two labels of the same speaker; a second series plugs it in
// again before every Return. Goal: 8 ms.
//
//   build/bench/startup/bench_returnbyte [runs, default 20]
#include "atchannel.h"
#include "benchtools.h"
#include "brackwellsession.h"
#include "brackwellwindow.h"
#include "filedialogchoice.h"
#include "speakersim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int Devices = 1000;
constexpr int DefaultRuns = 20;
constexpr int WaitMs = 10000;
constexpr double GoalMs = 8;

// Loads the credential file through the load button's file dialog; false
// when the window did not take it.
bool loadCredentials(Brackwell &window, const QString &path)
{
    auto *button = window.findChild<QPushButton *>(QStringLiteral("loadcsv"));
    if (!button)
        return false;
    BenchTools::chooseInFileDialog(button, path);
    return true;
}

// Milliseconds from each Return to the command at the speaker; replug: the
// speaker is unplugged and plugged in again before each Return.
bool returns(Brackwell &window, SpeakerSim &sim, int runs, bool replug, std::vector<double> *ms)
{
    auto *number = window.findChild<QLineEdit *>(QStringLiteral("aliyundevicename"));
    auto *set = window.findChild<QPushButton *>(QStringLiteral("setinfo"));
    if (!number || !set)
        return false;
    for (int i = 0; i < runs; ++i) {
        if (replug || !sim.isRunning()) {
            sim.unplug();
            if (!BenchTools::waitUntil([&] { return !set->isEnabled(); }, WaitMs) ||
                !sim.plugIn(QStringLiteral("u1")))
                return false;
        }
        if (!BenchTools::waitUntil([&] { return set->isEnabled(); }, WaitMs))
            return false;
        number->setFocus();
        number->setText(BenchTools::deviceNumber((i * 37) % Devices));
        QElapsedTimer timer;
        qint64 atSpeaker = -1;
        bool ended = false;
        const auto c1 = QObject::connect(&sim, &SpeakerSim::commandReceived, [&] {
            if (atSpeaker < 0)
                atSpeaker = timer.nsecsElapsed();
        });
        const auto c2 = QObject::connect(window.session()->channel(), &AtChannel::transactionEnded,
                                         [&] { ended = true; });
        timer.start();
        QTest::keyClick(number, Qt::Key_Return);
        const bool done = BenchTools::waitUntil([&] { return ended && set->isEnabled(); }, WaitMs);
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        if (!done || atSpeaker < 0)
            return false;
        ms->push_back(double(atSpeaker) / 1e6);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultRuns;
    const BenchTools::ToolSandbox sandbox;

    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("aliyun.csv"));
    if (!BenchTools::writeAliyunCredentials(csv, Devices)) {
        std::printf("bench_returnbyte: cannot write the credentials\n");
        return 1;
    }
    SpeakerSim sim;
    sim.setLinkPath(dir.filePath(QStringLiteral("tty")));
    Brackwell window;
    window.show();
    std::vector<double> kept;
    std::vector<double> replugged;
    if (!loadCredentials(window, csv) || !returns(window, sim, runs, false, &kept) ||
        !returns(window, sim, runs, true, &replugged)) {
        std::printf("bench_returnbyte: a Return did not reach the speaker\n");
        return 1;
    }
    std::printf("Brackwell, Aliyun IoT batch mode, Return to the command at the speaker "
                "(%d runs each):\n",
                runs);
    BenchTools::printTimes("same speaker plugged in", kept);
    BenchTools::printTimes("speaker plugged in again before each Return", replugged);
    std::printf("goal: median <= %.0f ms with the speaker kept: %s\n", GoalMs,
                BenchTools::median(kept) <= GoalMs ? "met" : "MISSED");
    return 0;
}
