// How long one speaker takes at the bench: from the scanner's Enter to the
// buttons coming back, for Dunmere (info, record, number) and Pellory (number)
// against the simulated speaker, on the offscreen platform.
#include "atchannel.h"
#include "benchtools.h"
#include "burnersession.h"
#include "burnerwindow.h"
#include "speakersim.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Cycles = 20;
// Every wait in a run is capped at this; a time-out ends the run with no times, which printTimes
// reports as failed.
constexpr int WaitMs = 5000;

// Milliseconds from Enter to the end of the command, one per cycle.
std::vector<double> run(const BurnerVariant &variant, const QString &model)
{
    std::vector<double> ms;
    SpeakerSim sim;
    QTemporaryDir dir;
    sim.setLinkPath(dir.filePath(QStringLiteral("tty")));
    // One simulated speaker is plugged in before the window exists and stays plugged for all
    // cycles of the run.
    if (!sim.plugIn(model))
        return ms;
    Widget window(variant);
    window.show();
    // When the port list is found, the simulated speaker's port is chosen in it.
    if (auto *ports = window.findChild<QComboBox *>(QStringLiteral("cboxPortName")))
        ports->setCurrentText(sim.portName());
    auto *number = window.findChild<QLineEdit *>(QStringLiteral("devicesn"));
    auto *set = window.findChild<QPushButton *>(QStringLiteral("setaliyun"));
    // The set button's enabling is awaited once, before the first Enter is timed.
    if (!BenchTools::waitUntil([&] { return set->isEnabled(); }, WaitMs))
        return ms;
    for (int i = 0; i < Cycles; ++i) {
        number->setFocus();
        // Each cycle scans a different number: i = 0 gives SMS99231149900, i = 19 gives
        // SMS99231149919.
        number->setText(QStringLiteral("SMS99%1").arg(231149900 + i));
        QElapsedTimer timer;
        bool ended = false;
        // Connected per cycle and dropped after it, so ended reports only the transaction this
        // Enter started.
        const auto connection = QObject::connect(
            window.session()->channel(), &AtChannel::transactionEnded, [&] { ended = true; });
        timer.start();
        QTest::keyClick(number, Qt::Key_Return);
        // The clock stops at transactionEnded, not when the buttons come back: each figure runs
        // from Enter to the end of the command.
        if (!BenchTools::waitUntil([&] { return ended; }, WaitMs))
            return {};
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        QObject::disconnect(connection);
    }
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QApplication app(argc, argv);
    const BenchTools::ToolSandbox sandbox;

    BenchTools::printTimes("Dunmere (info, record, number)",
                           run(BurnerVariant::dunmere(), QStringLiteral("lte-19d1")), "speakers");
    BenchTools::printTimes("Pellory (number)", run(BurnerVariant::pellory(), QStringLiteral("u1")),
                           "speakers");
    std::printf(
        "The quiet periods (300 ms Dunmere, 100 ms Pellory) after each reply are most of it.\n");
    return 0;
}
