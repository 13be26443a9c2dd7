// The updater's sender into the simulated speaker over a bad line, a few
// transfers per kind of damage: each delivers the image byte-exact or ends
// with one of the sender's failure codes within its time bound.
#include "badlinetransfer.h"
#include "xmodemsender.h"

#include <QRandomGenerator>
#include <QtTest>

// The Rates type is used as a QTest data column and fetched with QFETCH, which only works once it
// is declared as a metatype.
Q_DECLARE_METATYPE(LineFaults::Rates)

class TestXmodemBadLine : public QObject
{
    Q_OBJECT

private slots:
    void deliversOrFailsInTime_data();
    void deliversOrFailsInTime();
};

void TestXmodemBadLine::deliversOrFailsInTime_data()
{
    QTest::addColumn<LineFaults::Rates>("rates");
    QTest::addColumn<int>("selector");
    QTest::addColumn<bool>("mustDeliver");
    // Default-constructed Rates stand for an undamaged line. Only the two clean rows demand
    // delivery; on a damaged line a failure code is an accepted ending.
    const LineFaults::Rates clean;
    QTest::newRow("clean line") << clean << 0 << true;
    QTest::newRow("clean line, 256-byte blocks") << clean << 1 << true;
    // The three rates are, in the order the row names use them, corrupted, dropped and noise.
    // Selector 1 is the 256-byte block size and selector 0 the other block size.
    QTest::newRow("1% corrupted") << LineFaults::Rates{0.01, 0, 0} << 0 << false;
    QTest::newRow("1% corrupted, 256-byte blocks") << LineFaults::Rates{0.01, 0, 0} << 1 << false;
    QTest::newRow("0.05% corrupted") << LineFaults::Rates{0.0005, 0, 0} << 0 << false;
    QTest::newRow("1% dropped") << LineFaults::Rates{0, 0.01, 0} << 0 << false;
    QTest::newRow("0.05% dropped, 256-byte blocks")
        << LineFaults::Rates{0, 0.0005, 0} << 1 << false;
    QTest::newRow("1% noise") << LineFaults::Rates{0, 0, 0.01} << 0 << false;
}

void TestXmodemBadLine::deliversOrFailsInTime()
{
    QFETCH(LineFaults::Rates, rates);
    QFETCH(int, selector);
    QFETCH(bool, mustDeliver);
    constexpr int Transfers = 3;
    QByteArray image(20000, Qt::Uninitialized);
    // The fixed seed gives every row and every run the same 20000-byte image, so a reported seed
    // reproduces the failure.
    QRandomGenerator generator(77);
    for (char &byte : image)
        byte = char(generator.bounded(256));

    for (int i = 0; i < Transfers; ++i) {
        BadLineTransfer::Setup setup;
        setup.toSpeaker = rates;
        setup.fromSpeaker = rates;
        // The same rates apply in both directions, and each of the three transfers gets its own
        // seed: 100, 101 and 102.
        setup.seed = quint32(100 + i);
        setup.blockSizeSelector = quint8(selector);
        const BadLineTransfer::Outcome o = BadLineTransfer::run(image, setup);
        const QByteArray what = QStringLiteral("seed %1: code %2 after %3 ms: %4")
                                    .arg(setup.seed)
                                    .arg(o.code)
                                    .arg(o.elapsedMs)
                                    .arg(o.problem)
                                    .toLocal8Bit();
        // A non-empty problem fails the row whatever the code is, and so does running past the
        // bound. A failure code is only wrong when it ends a clean-line row.
        QVERIFY2(o.problem.isEmpty(), what.constData());
        QVERIFY2(o.elapsedMs <= o.boundMs, what.constData());
        if (o.code == Xmodem::Ok)
            QVERIFY2(o.delivered && o.exact, what.constData());
        if (mustDeliver)
            QVERIFY2(o.code == Xmodem::Ok, what.constData());
    }
}

QTEST_GUILESS_MAIN(TestXmodemBadLine)
#include "tst_xmodembadline.moc"
