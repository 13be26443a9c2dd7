// How long one speaker takes in batch mode on the Aliyun IoT tab: from the
// scanner's Return to the buttons coming back, with the credentials of
// 100,000 devices imported, against the simulated speaker, on the offscreen
// platform. Also the part before the command reaches the speaker (the
// lookup and the command), the time the key handler itself takes (find and
// open the port, look up, log, write), and the time from the speaker's
// command to the buttons (its reply and the quiet period). The same cycle
// is then measured again with verify after write on (the write read back
// before the speaker counts), on the same window and database.
#include "atchannel.h"
#include "benchtools.h"
#include "brackwellsession.h"
#include "brackwellwindow.h"
#include "credentialstore.h"
#include "filedialogchoice.h"
#include "speakersim.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Devices = 100000;
constexpr int Cycles = 20;
constexpr int WaitMs = 10000;

struct Figures
{
    std::vector<double> lookup;  // one credential lookup on its own
    std::vector<double> ownWork; // Return handled: port found and opened, lookup, log, write
    std::vector<double> total;   // Return to buttons back
    std::vector<double> toWire;  // Return to the command at the speaker
    std::vector<double> tail;    // the command at the speaker to buttons back
};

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

// Cycles speakers through the window: plug, scan, Return, buttons back,
// unplug. first: the device index of the first cycle's number.
bool cycles(Brackwell &window, SpeakerSim &sim, bool verify, int first, Figures *figures)
{
    auto *number = window.findChild<QLineEdit *>(QStringLiteral("aliyundevicename"));
    auto *set = window.findChild<QPushButton *>(QStringLiteral("setinfo"));
    const quint32 countBefore = window.session()->writeCount();
    for (int i = 0; i < Cycles; ++i) {
        if (!sim.plugIn(QStringLiteral("u1")) ||
            !BenchTools::waitUntil([&] { return set->isEnabled(); }, WaitMs))
            return false;
        // Numbers from all over the file, the last device among them.
        const QString device =
            BenchTools::deviceNumber((first + i + 1) * (Devices / (2 * Cycles)) - 1);
        number->setFocus();
        number->setText(device);
        sim.clearCommands();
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
        const qint64 handled = timer.nsecsElapsed();
        if (!BenchTools::waitUntil([&] { return ended && set->isEnabled(); }, WaitMs) ||
            atSpeaker < 0)
            return false;
        const qint64 total = timer.nsecsElapsed();
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        // The write, and with verify on its read-back, nothing else.
        if (!sim.profile("ALISOCK").startsWith("dn") || sim.commands().size() != (verify ? 2 : 1))
            return false;
        figures->ownWork.push_back(double(handled) / 1e6);
        figures->total.push_back(double(total) / 1e6);
        figures->toWire.push_back(double(atSpeaker) / 1e6);
        figures->tail.push_back(double(total - atSpeaker) / 1e6);
        sim.unplug();
        if (!BenchTools::waitUntil([&] { return !set->isEnabled(); }, WaitMs))
            return false;
    }
    return window.session()->writeCount() == countBefore + quint32(Cycles);
}

bool run(Figures *figures, Figures *verified, double *importMs)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("aliyun.csv"));
    if (!BenchTools::writeAliyunCredentials(csv, Devices))
        return false;
    SpeakerSim sim;
    sim.setLinkPath(dir.filePath(QStringLiteral("tty")));

    Brackwell window;
    window.show();
    auto *verify = window.findChild<QCheckBox *>(QStringLiteral("verifyafterwrite"));
    if (!verify || verify->isChecked())
        return false;
    QElapsedTimer importTimer;
    importTimer.start();
    if (!loadCredentials(window, csv))
        return false;
    *importMs = double(importTimer.nsecsElapsed()) / 1e6;

    auto *store = window.findChild<CredentialStore *>();
    for (int i = 0; store && i < Cycles; ++i) {
        QStringList row;
        QElapsedTimer timer;
        timer.start();
        if (!store->lookupCredentials(CredentialProfile::AliyunIot,
                                      BenchTools::deviceNumber((i + 1) * (Devices / Cycles) - 1),
                                      &row))
            return false;
        figures->lookup.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    if (!cycles(window, sim, false, 0, figures))
        return false;
    // The operator's click on the box, between two speakers.
    QTest::mouseClick(verify, Qt::LeftButton, {}, QPoint(8, verify->height() / 2));
    return verify->isChecked() && cycles(window, sim, true, Cycles, verified);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QApplication app(argc, argv);
    const BenchTools::ToolSandbox sandbox;

    Figures figures;
    Figures verified;
    double importMs = 0;
    if (!run(&figures, &verified, &importMs)) {
        std::printf("batch cycle failed\n");
        return 1;
    }
    std::printf("Import of %d devices: %.0f ms (file dialog included)\n", Devices, importMs);
    std::printf("Aliyun IoT batch cycle over %d speakers, %d devices in the database:\n", Cycles,
                Devices);
    BenchTools::printTimes("one lookup on its own", figures.lookup);
    BenchTools::printTimes("Return handled (open, lookup, log, write)", figures.ownWork);
    BenchTools::printTimes("Return to buttons back", figures.total);
    BenchTools::printTimes("Return to the command at the speaker", figures.toWire);
    BenchTools::printTimes("command at the speaker to buttons back", figures.tail);
    std::printf("The reply window (100 ms of quiet after the reply) is most of it.\n");
    std::printf("The same cycle over %d more speakers with verify after write on:\n", Cycles);
    BenchTools::printTimes("Return handled (open, lookup, log, write)", verified.ownWork);
    BenchTools::printTimes("Return to buttons back", verified.total);
    BenchTools::printTimes("Return to the command at the speaker", verified.toWire);
    BenchTools::printTimes("command at the speaker to buttons back", verified.tail);
    std::printf("Verify after write costs per cycle: median %+.1f ms, max %+.1f ms "
                "(a second reply window).\n",
                BenchTools::median(verified.total) - BenchTools::median(figures.total),
                *std::max_element(verified.total.begin(), verified.total.end()) -
                    *std::max_element(figures.total.begin(), figures.total.end()));
    return 0;
}
