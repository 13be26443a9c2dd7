// The updater's sender into the simulated speaker over a bad line: for each
// rate, N transfers of an image with that fraction of bytes corrupted in
// each direction, and N with that fraction dropped in each direction. Every
// transfer must deliver the image byte-exact or end with one of the
// sender's failure codes within its time bound; none may hang. Prints the
// success rate, the failure codes, the worst and median time of each
// series. Exit status 1 when any transfer broke those rules.
//
// Usage: bench_xmodembadline [--transfers N] [--size BYTES] [--rates R,...]
//                            [--small-blocks] [--seed N]
#include "badlinetransfer.h"
#include "benchtools.h"
#include "xmodemsender.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>

#include <cstdio>
#include <vector>

namespace {

// The same seed gives the same bytes. main passes a fixed seed, so every transfer sends one image
// and only the line's seed varies.
QByteArray randomImage(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray image(size, Qt::Uninitialized);
    for (char &byte : image)
        byte = char(generator.bounded(256));
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption transfersOption(QStringLiteral("transfers"),
                                       QStringLiteral("Transfers per series (100)."),
                                       QStringLiteral("n"), QStringLiteral("100"));
    QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Image bytes (262144)."),
                                  QStringLiteral("bytes"), QStringLiteral("262144"));
    QCommandLineOption ratesOption(
        QStringLiteral("rates"),
        QStringLiteral("Fractions of damaged bytes, one pair of series each (0.01)."),
        QStringLiteral("list"), QStringLiteral("0.01"));
    QCommandLineOption smallOption(QStringLiteral("small-blocks"),
                                   QStringLiteral("256-byte blocks."));
    QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("First seed (1)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    parser.addOptions({transfersOption, sizeOption, ratesOption, smallOption, seedOption});
    parser.process(app);

    // toInt gives 0 for text that is not a number, so --transfers abc runs 1 transfer and --size
    // abc sends an empty image. The floor of 1 also keeps the percentage from dividing by zero.
    const int transfers = qMax(1, parser.value(transfersOption).toInt());
    const int size = qMax(0, parser.value(sizeOption).toInt());
    const quint8 selector = parser.isSet(smallOption) ? 1 : 0;
    const quint32 firstSeed = parser.value(seedOption).toUInt();
    const QByteArray image = randomImage(size, 2024);

    // Printed with the same boundMs that run checks each transfer against.
    std::printf(
        "image %d bytes, %d-byte blocks, %d transfers per series, bound %lld ms per transfer\n",
        size, selector ? 256 : 1024, transfers, BadLineTransfer::boundMs(size, selector));
    std::printf("%-22s %9s %9s %-28s %9s %9s %9s %8s\n", "series", "exact", "rate", "failures",
                "worst ms", "median ms", "stall ms", "problems");
    int problems = 0;
    QElapsedTimer total;
    total.start();
    // Each comma-separated rate gives two series; text that is not a number gives a rate of 0.
    for (const QString &rateText : parser.value(ratesOption).split(QLatin1Char(','))) {
        const double rate = rateText.toDouble();
        // The corrupting series comes first, then the dropping one.
        for (const bool drop : {false, true}) {
            QMap<int, int> codes;
            std::vector<double> times;
            qint64 worst = 0;
            qint64 stall = 0;
            int exact = 0;
            int seriesProblems = 0;
            for (int i = 0; i < transfers; ++i) {
                BadLineTransfer::Setup setup;
                LineFaults::Rates rates;
                (drop ? rates.drop : rates.corrupt) = rate;
                setup.toSpeaker = rates;
                setup.fromSpeaker = rates;
                // Seeds run firstSeed, firstSeed+1, and so on, and restart in every series: --seed
                // 5 --transfers 3 uses 5, 6 and 7 in each.
                setup.seed = firstSeed + quint32(i);
                setup.blockSizeSelector = selector;
                const BadLineTransfer::Outcome o = BadLineTransfer::run(image, setup);
                if (!o.problem.isEmpty()) {
                    ++seriesProblems;
                    std::fprintf(stderr, "%s %g seed %u: %s (code %d, %lld ms)\n",
                                 drop ? "drop" : "corrupt", rate, setup.seed, qPrintable(o.problem),
                                 o.code, o.elapsedMs);
                }
                // Only a success with the image byte-exact counts.
                exact += o.code == Xmodem::Ok && o.exact;
                // Failures are tallied by code; the QMap keeps them in code order, printed as "3
                // x2" for code 3 seen twice.
                if (o.code != Xmodem::Ok)
                    ++codes[o.code];
                // Failed transfers are timed as well, so the worst time and the median cover the
                // whole series.
                times.push_back(double(o.elapsedMs));
                worst = qMax(worst, o.elapsedMs);
                stall = qMax(stall, o.longestStallMs);
            }
            QStringList failures;
            for (auto it = codes.cbegin(); it != codes.cend(); ++it)
                failures << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
            const QString series =
                QStringLiteral("%1 %2 each way").arg(drop ? "drop" : "corrupt", rateText);
            // The success rate is exact over transfers: 97 of 100 prints 97.0%.
            std::printf("%-22s %4d/%-4d %8.1f%% %-28s %9lld %9.0f %9lld %8d\n", qPrintable(series),
                        exact, transfers, 100.0 * exact / transfers,
                        qPrintable(failures.isEmpty() ? QStringLiteral("-") : failures.join(' ')),
                        worst, BenchTools::median(times), stall, seriesProblems);
            // Flushed so that each series line shows while the next series runs, among the problem
            // lines on stderr.
            std::fflush(stdout);
            problems += seriesProblems;
        }
    }
    std::printf("%d problems, %.0f s in all\n", problems, total.elapsed() / 1000.0);
    // Only transfers with a problem set the exit status; a low success rate alone does not.
    return problems == 0 ? 0 : 1;
}
