// The speakers the command line finds attached, over a stand-in for the
// system's port enumeration.
#include "../discovery/fakeportplatform.h"
#include "attachedspeakers.h"

#include <QtTest>

class TestAttachedSpeakers : public QObject
{
    Q_OBJECT

private slots:
    void portNameCase_data();
    void portNameCase();
};

void TestAttachedSpeakers::portNameCase_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("sameOnWindows");
    QTest::addColumn<bool>("sameElsewhere");

    QTest::newRow("as listed") << "COM7" << true << true;
    QTest::newRow("lower case") << "com7" << true << false;
    QTest::newRow("mixed case") << "Com7" << true << false;
    QTest::newRow("another number") << "COM17" << false << false;
}

// COM7 and com7 are one port on Windows only; a --port typed either way
// finds the speaker's rule and kind there.
void TestAttachedSpeakers::portNameCase()
{
    QFETCH(QString, given);
    QFETCH(bool, sameOnWindows);
    QFETCH(bool, sameElsewhere);

    FakePortPlatform platform;
    platform.candidates = {{QStringLiteral("\\\\?\\usb#vid_19d1&pid_0001&mi_02#7&1b2c3d4e&0&0006#"
                                           "{86e0d1e0-8089-11d0-9ce4-08003e301f73}"),
                            QStringLiteral("LTE AT Port (COM7)")}};
    const QList<AttachedSpeaker> attached = attachedSpeakers(platform);
    QCOMPARE(attached.size(), 1);
    QCOMPARE(attached.first().portName, QStringLiteral("COM7"));
#ifdef Q_OS_WIN
    Q_UNUSED(sameElsewhere)
    const bool same = sameOnWindows;
#else
    Q_UNUSED(sameOnWindows)
    const bool same = sameElsewhere;
#endif
    QCOMPARE(indexOfPort(attached, given), same ? 0 : -1);
}

QTEST_GUILESS_MAIN(TestAttachedSpeakers)
#include "tst_attachedspeakers.moc"
