// Every device tool states its commands as rows; a reply is dispatched on
// the row's code, so within one tool no two commands may share a code, and
// every command must give its reply time to come.
#include "atcommandrow.h"
#include "brackwellsession.h"
#include "burnersession.h"
#include "replydispatch.h"

#include <QVector>
#include <QtTest>

Q_DECLARE_METATYPE(QVector<AtCommandRow>)

class TestCommandTables : public QObject
{
    Q_OBJECT

private slots:
    void everyTool_data();
    void everyTool();
    void collisionsFound_data();
    void collisionsFound();
};

namespace {
template <class Rows> QVector<AtCommandRow> toVector(const Rows &rows)
{
    return QVector<AtCommandRow>(std::begin(rows), std::end(rows));
}
} // namespace

void TestCommandTables::everyTool_data()
{
    QTest::addColumn<QVector<AtCommandRow>>("rows");
    QTest::newRow("brackwell: six profiles, reset, play all") << BrackwellSession::commands();
    QTest::newRow("harrowgate") << toVector(ReplyDispatch::Commands);
    QTest::newRow("dunmere and pellory") << toVector(BurnerSession::Commands);
}

void TestCommandTables::everyTool()
{
    QFETCH(QVector<AtCommandRow>, rows);
    QVERIFY(!rows.isEmpty());
    QVERIFY2(AtCommandTable::codesUnique(rows),
             "two commands share a code, or one uses the idle code 0");
    for (const AtCommandRow &row : rows) {
        const QByteArray name = row.bytes ? QByteArray(row.bytes) : QByteArray::number(row.code);
        QVERIFY2(row.replyMs > 0, name.constData());
        QCOMPARE(AtCommandTable::find(rows, row.code), &row);
        // A fixed command is a whole line of the speaker's command set.
        if (row.bytes) {
            QVERIFY2(name.startsWith("AT+"), name.constData());
            QVERIFY2(name.endsWith('\n'), name.constData());
        }
    }
}

void TestCommandTables::collisionsFound_data()
{
    QTest::addColumn<QVector<AtCommandRow>>("rows");
    QTest::addColumn<bool>("unique");
    const AtCommandRow a{1, "AT+A\r\n", 300, ReplyForm::Status};
    const AtCommandRow b{2, "AT+B\r\n", 300, ReplyForm::Payload};
    const AtCommandRow b2{2, "AT+C\r\n", 300, ReplyForm::Status};
    const AtCommandRow idle{0, "AT+D\r\n", 300, ReplyForm::Status};
    QTest::newRow("distinct") << QVector<AtCommandRow>{a, b} << true;
    QTest::newRow("same code, other command") << QVector<AtCommandRow>{a, b, b2} << false;
    QTest::newRow("the idle code") << QVector<AtCommandRow>{idle, a} << false;
    QTest::newRow("last pair") << QVector<AtCommandRow>{b, a, b2} << false;
}

void TestCommandTables::collisionsFound()
{
    QFETCH(QVector<AtCommandRow>, rows);
    QTEST(AtCommandTable::codesUnique(rows), "unique");
}

QTEST_GUILESS_MAIN(TestCommandTables)
#include "tst_commandtables.moc"
