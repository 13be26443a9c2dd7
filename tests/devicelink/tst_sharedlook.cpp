// The look every tool shares: log lines, validators, counter, hot keys, CRC.
#include "actionkeys.h"
#include "crc16.h"
#include "inputrules.h"
#include "operatorlog.h"
#include "placeholders.h"
#include "toolwindow.h"

#include <QLCDNumber>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QValidator>
#include <QtTest>

class TestSharedLook : public QObject
{
    Q_OBJECT

private slots:
    void composeLine_data();
    void composeLine();
    void logPaneTakesNoFocus();
    void paneShowsValuesAsTyped_data();
    void paneShowsValuesAsTyped();
    void paneLinesKeepTheirOwnColour();
    void paneFollowsNewestLine();
    void deviceNumberCharacterSet();
    void deviceNumberInput_data();
    void deviceNumberInput();
    void positiveNumber_data();
    void positiveNumber();
    void fillPlaceholdersSinglePass();
    void crc16KnownValues_data();
    void crc16KnownValues();
    void counterShowsDecimal();
    void titleEndsInBuildDate();
    void actionKeys_data();
    void actionKeys();
};

void TestSharedLook::composeLine_data()
{
    QTest::addColumn<int>("colour");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");

    // Decodes each literal as UTF-8, so the Chinese text in formats and expectations compares
    // exactly.
    const auto u = [](const char *s) { return QString::fromUtf8(s); };
    // Error lines are wrapped in a font tag coloured #FF0000. %1 becomes the time passed in
    // composeLine(), QTime(9, 5, 7), written as 09:05:07.
    QTest::newRow("error") << int(OperatorLog::Colour::Error) << u("[%1]设备无响应！")
                           << QStringList()
                           << u("<font color=\"#FF0000\">[09:05:07]设备无响应！</font>");
    // Success lines use #00FF00, and the first value fills %2, because %1 is taken by the time.
    QTest::newRow("success with value")
        << int(OperatorLog::Colour::Success) << u("[%1]读取设备编号:%2") << QStringList{u("SMS99")}
        << u("<font color=\"#00FF00\">[09:05:07]读取设备编号:SMS99</font>");
    // Plain lines get no font tag at all, only the filled text.
    QTest::newRow("progress") << int(OperatorLog::Colour::Plain) << u("[%1]设置设备编号:%2")
                              << QStringList{u("A1")} << u("[09:05:07]设置设备编号:A1");
    // A format without %1 gets no time inserted, but its colour tag is still applied.
    QTest::newRow("check result without time")
        << int(OperatorLog::Colour::Error) << u("输入设备名称错误") << QStringList()
        << u("<font color=\"#FF0000\">输入设备名称错误</font>");
    // Values are escaped; the format's own markup is kept.
    QTest::newRow("markup in value")
        << int(OperatorLog::Colour::Plain) << u("[%1]设置设备编号:%2")
        << QStringList{u("<b>&x</b>")} << u("[09:05:07]设置设备编号:&lt;b&gt;&amp;x&lt;/b&gt;");
    // With values "%3" and "z": %2 becomes "%3" and %3 becomes "z". The inserted "%3" is not
    // filled a second time, giving "%3/z".
    QTest::newRow("placeholder in value not refilled")
        << int(OperatorLog::Colour::Plain) << u("%2/%3") << QStringList{u("%3"), u("z")}
        << u("%3/z");
}

void TestSharedLook::composeLine()
{
    QFETCH(int, colour);
    QFETCH(QString, format);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    // A fixed time keeps the expected strings independent of when the test runs.
    QCOMPARE(OperatorLog::compose(OperatorLog::Colour(colour), format, values, QTime(9, 5, 7)),
             expected);
}

void TestSharedLook::logPaneTakesNoFocus()
{
    QWidget window;
    auto *pane = new QTextEdit(&window);
    // A second widget in the same window gives the focus somewhere to be, so the click below can
    // show the pane does not take it away.
    auto *edit = new QLineEdit(&window);
    OperatorLog::setupPane(pane);
    QVERIFY(pane->isReadOnly());
    QCOMPARE(pane->textInteractionFlags(), Qt::NoTextInteraction);
    QCOMPARE(pane->focusPolicy(), Qt::NoFocus);
    QCOMPARE(pane->styleSheet(),
             QString::fromUtf8("background-color: rgb(0, 0, 0);\nfont: 14pt \"宋体\";\ncolor: "
                               "rgb(255, 255, 127);"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    // A click on the viewport is where a text edit would normally take focus.
    QTest::mouseClick(pane->viewport(), Qt::LeftButton);
    QVERIFY(!pane->hasFocus());

    // logLine with a format and no values still fills %1 with the current time.
    OperatorLog::logLine(pane, OperatorLog::Colour::Success, QStringLiteral("[%1]ok"));
    OperatorLog::logLine(pane, OperatorLog::Colour::Plain, QStringLiteral("second"));
    // Each logLine adds exactly one block, so two calls leave two blocks and no empty leading one.
    QCOMPARE(pane->document()->blockCount(), 2);
    QVERIFY(pane->toPlainText().endsWith(QLatin1String("\nsecond")));
}

void TestSharedLook::paneShowsValuesAsTyped_data()
{
    QTest::addColumn<int>("colour");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown"); // the line after its "[HH:mm:ss]"

    const auto u = [](const char *s) { return QString::fromUtf8(s); };
    // Colours travel through the data table as ints and are cast back to OperatorLog::Colour in
    // the test.
    const int plain = int(OperatorLog::Colour::Plain);
    const int success = int(OperatorLog::Colour::Success);
    const int error = int(OperatorLog::Colour::Error);
    // A progress line carries no tag of its own, so nothing but the escaped
    // value tells it apart from plain text.
    QTest::newRow("ampersand") << plain << u("[%1]设置设备编号:%2") << u("AB&1")
                               << u("设置设备编号:AB&1");
    QTest::newRow("greater than") << plain << u("[%1]设置设备编号:%2") << u("AB>1")
                                  << u("设置设备编号:AB>1");
    QTest::newRow("less than") << plain << u("[%1]设置设备编号:%2") << u("AB<1")
                               << u("设置设备编号:AB<1");
    QTest::newRow("all three") << plain << u("[%1]设置设备编号:%2") << u("AB&1<2>")
                               << u("设置设备编号:AB&1<2>");
    // Text that looks like an entity is shown exactly as typed, not decoded into '&'.
    QTest::newRow("entity typed as such")
        << plain << u("[%1]设置设备编号:%2") << u("A&amp;B") << u("设置设备编号:A&amp;B");
    QTest::newRow("quotes") << plain << u("[%1]:%2") << u("\"a'b\"") << u(":\"a'b\"");
    QTest::newRow("tag as value") << plain << u("[%1]:%2") << u("<b>x</b>") << u(":<b>x</b>");
    QTest::newRow("green with value")
        << success << u("[%1]读取设备编号:%2") << u("<&>\"'") << u("读取设备编号:<&>\"'");
    QTest::newRow("red with value")
        << error << u("[%1]:未找到设备编号:%2!") << u("A&1") << u(":未找到设备编号:A&1!");
}

// What the operator reads in the pane is the value, not its markup.
void TestSharedLook::paneShowsValuesAsTyped()
{
    QFETCH(int, colour);
    QFETCH(QString, format);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    QTextEdit pane;
    OperatorLog::setupPane(&pane);
    OperatorLog::logLine(&pane, OperatorLog::Colour(colour), format, {value});
    const QString text = pane.toPlainText();
    // The line must start with a bracketed HH:mm:ss time, which is 10 characters long.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\]")).match(text).hasMatch(),
        qPrintable(text));
    // mid(10) skips those 10 characters, e.g. "[09:05:07]", leaving the text after the time.
    QCOMPARE(text.mid(10), shown);
}

// Green, plain, red, plain: each line a paragraph of its own, and a plain
// line shown in the pane's own colour whatever came before it.
void TestSharedLook::paneLinesKeepTheirOwnColour()
{
    QTextEdit pane;
    OperatorLog::setupPane(&pane);
    const QString format = QStringLiteral("[%1]%2");
    OperatorLog::logLine(&pane, OperatorLog::Colour::Success, format, {QStringLiteral("one")});
    OperatorLog::logLine(&pane, OperatorLog::Colour::Plain, format, {QStringLiteral("two&")});
    OperatorLog::logLine(&pane, OperatorLog::Colour::Error, format, {QStringLiteral("three")});
    OperatorLog::logLine(&pane, OperatorLog::Colour::Plain, QStringLiteral("four"));
    // appendLine takes its text as markup, unlike logLine values: "five&amp;" shows as "five&".
    OperatorLog::appendLine(&pane, QStringLiteral("five&amp;"));

    QCOMPARE(pane.document()->blockCount(), 5);
    const QStringList expected{QStringLiteral("one"), QStringLiteral("two&"),
                               QStringLiteral("three"), QStringLiteral("four"),
                               QStringLiteral("five&")};
    // An invalid QColor marks a line that must carry no foreground colour at all.
    const QList<QColor> colours{QColor(QLatin1String(OperatorLog::SuccessColour)), QColor(),
                                QColor(QLatin1String(OperatorLog::ErrorColour)), QColor(),
                                QColor()};
    QTextBlock block = pane.document()->firstBlock();
    // The block and the index advance together, so each block is checked against its own expected
    // text and colour.
    for (int i = 0; i < expected.size(); ++i, block = block.next()) {
        QVERIFY(block.isValid());
        QVERIFY2(block.text().endsWith(expected.at(i)), qPrintable(block.text()));
        // Every fragment is checked, not just the first, so colour leaking into part of a line is
        // also caught.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (colours.at(i).isValid()) {
                QCOMPARE(format.foreground().color(), colours.at(i));
            } else {
                // On failure, the message names the 1-based line and the colour found on it.
                QVERIFY2(!format.hasProperty(QTextFormat::ForegroundBrush),
                         qPrintable(QStringLiteral("line %1 coloured %2")
                                        .arg(i + 1)
                                        .arg(format.foreground().color().name())));
            }
        }
        // Typing at the end of a line would take this format: no colour
        // carries over into the next line from there either.
        if (!colours.at(i).isValid())
            QVERIFY(!block.charFormat().hasProperty(QTextFormat::ForegroundBrush));
    }
}

// The pane scrolls along with new lines, but leaves alone an operator who
// scrolled back to read an earlier one.
void TestSharedLook::paneFollowsNewestLine()
{
    QTextEdit pane;
    OperatorLog::setupPane(&pane);
    // A 120-pixel height makes the 50 lines below overflow, so a scroll range exists.
    pane.resize(300, 120);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QScrollBar *scroll = pane.verticalScrollBar();
    for (int i = 0; i < 50; ++i)
        OperatorLog::logLine(&pane, OperatorLog::Colour::Plain, QStringLiteral("[%1]%2"),
                             {QString::number(i)});
    // Without a scroll range, the follow check below would pass trivially.
    QVERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), scroll->maximum());

    // Scrolling to the top stands in for an operator reading back.
    scroll->setValue(0);
    OperatorLog::logLine(&pane, OperatorLog::Colour::Plain, QStringLiteral("later"));
    // The new line must not pull the view back to the bottom.
    QCOMPARE(scroll->value(), 0);
}

// Every character from U+0001 to U+FFFF: exactly the printable ASCII set minus
// blank, '"', '\'', '{', '|' and '}' is admitted, because "_-+" is the range
// '+'..'_'. Expected set written out by hand from the ASCII table.
void TestSharedLook::deviceNumberCharacterSet()
{
    QObject owner;
    // The validator is owned by owner and deleted with it when the slot returns.
    QValidator *v = InputRules::deviceNumberValidator(&owner);
    QString admitted;
    for (int c = 1; c <= 0xFFFF; ++c) {
        // Only Acceptable counts as admitted; Intermediate or Invalid for a single character
        // counts as refused.
        QString s(QChar(static_cast<ushort>(c)));
        int pos = 0;
        if (v->validate(s, pos) == QValidator::Acceptable)
            admitted += QChar(static_cast<ushort>(c));
    }
    QCOMPARE(admitted, QStringLiteral("!#$%&()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "[\\]^_`abcdefghijklmnopqrstuvwxyz~"));
}

void TestSharedLook::deviceNumberInput_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("scanner number")
        << QStringLiteral("SMS9923114990") << QStringLiteral("SMS9923114990");
    QTest::newRow("range members") << QStringLiteral("A;?[]") << QStringLiteral("A;?[]");
    QTest::newRow("blank refused") << QStringLiteral("A B") << QStringLiteral("AB");
    QTest::newRow("chinese refused") << QString::fromUtf8("A中B") << QStringLiteral("AB");
    QTest::newRow("quote refused") << QStringLiteral("A'\"B") << QStringLiteral("AB");
}

void TestSharedLook::deviceNumberInput()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QLineEdit edit;
    InputRules::setupDeviceNumberEdit(&edit);
    // The edit limits input to 128 characters.
    QCOMPARE(edit.maxLength(), 128);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    // Typed one key event per character, with its text, as a scanner or an
    // input method delivers it (keyClicks() only knows ASCII).
    for (const QChar c : typed)
        QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    // Refused characters are dropped as they are typed, and the rest keeps its order, e.g. "A B"
    // gives "AB".
    QCOMPARE(edit.text(), shown);
}

void TestSharedLook::positiveNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    // "010" is accepted but "0" and "00" are not: a leading zero is allowed once the value is
    // above zero, while zero in any spelling and a signed value are refused.
    QTest::newRow("0") << QStringLiteral("0") << false;
    QTest::newRow("00") << QStringLiteral("00") << false;
    QTest::newRow("010") << QStringLiteral("010") << true;
    QTest::newRow("60") << QStringLiteral("60") << true;
    // Empty text is not Acceptable either, so an empty field never counts as a valid number.
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("negative") << QStringLiteral("-5") << false;
}

void TestSharedLook::positiveNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    QObject owner;
    QValidator *v = InputRules::positiveNumberValidator(&owner);
    int pos = 0;
    // Intermediate counts as not acceptable here, the same as Invalid.
    QCOMPARE(v->validate(text, pos) == QValidator::Acceptable, acceptable);
}

void TestSharedLook::fillPlaceholdersSinglePass()
{
    // Filling is a single pass: the %1 value "%2" is not then replaced by "b", while the
    // template's own %2 is.
    QCOMPARE(fillPlaceholders(QStringLiteral("AT+X=%1,%2\r\n"),
                              {QStringLiteral("%2"), QStringLiteral("b")}),
             QStringLiteral("AT+X=%2,b\r\n"));
    // "%10" is not read as %1 followed by '0', and %3, which has no value, stays as written.
    QCOMPARE(fillPlaceholders(QStringLiteral("%1%10%3"), {QStringLiteral("a")}),
             QStringLiteral("a%10%3"));
    // A lone '%' with nothing after it, and an empty value list, leave the text unchanged.
    QCOMPARE(fillPlaceholders(QStringLiteral("100%"), {}), QStringLiteral("100%"));
}

// Check values from the CRC catalogue (CRC-16/XMODEM, check = 0x31C3) and
// from Python's binascii.crc_hqx(data, 0).
void TestSharedLook::crc16KnownValues_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    // Empty input returns the initial value 0 unchanged.
    QTest::newRow("empty") << QByteArray() << 0x0000;
    QTest::newRow("123456789") << QByteArray("123456789") << 0x31C3;
    QTest::newRow("A") << QByteArray("A") << 0x58E5;
    QTest::newRow("1024 x 0x1A") << QByteArray(1024, '\x1A') << 0xFC96;
    QTest::newRow("256 x 0x1A") << QByteArray(256, '\x1A') << 0x83C2;
}

void TestSharedLook::crc16KnownValues()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    // The CRC is widened to int to match the column; results lie in 0..0xFFFF.
    QCOMPARE(int(crc16Xmodem(data)), crc);
}

void TestSharedLook::counterShowsDecimal()
{
    QLCDNumber lcd;
    ToolWindow::setupCounter(&lcd);
    // setupCounter starts the display at 0.
    QCOMPARE(lcd.intValue(), 0);
    ToolWindow::showCount(&lcd, 123456);
    // A six-digit count reads back unchanged, so showCount writes it in decimal without cutting
    // digits.
    QCOMPARE(lcd.intValue(), 123456);
    QCOMPARE(lcd.styleSheet(), QStringLiteral("border-color: rgb(85, 255, 0);"));
}

void TestSharedLook::titleEndsInBuildDate()
{
    // The date is appended verbatim; the prefix supplies the separating space.
    const QString t = ToolWindow::title(QStringLiteral("Tool V1 "), "Dec 31 2024");
    QCOMPARE(t, QStringLiteral("Tool V1 Dec 31 2024"));
    // With no date given, the title ends in __DATE__ as seen when this test is compiled.
    QVERIFY(ToolWindow::title(QStringLiteral("X ")).endsWith(QLatin1String(__DATE__)));
}

void TestSharedLook::actionKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("setEnabled");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("sets");
    QTest::addColumn<int>("reads");
    // Columns: the key pressed, whether both buttons are enabled, what handle() returns, and how
    // many times set and read run.
    QTest::newRow("return runs set") << int(Qt::Key_Return) << true << true << 1 << 0;
    QTest::newRow("enter runs set") << int(Qt::Key_Enter) << true << true << 1 << 0;
    // A disabled button still consumes its key, so handle() returns true but no action runs.
    QTest::newRow("enter swallowed while busy") << int(Qt::Key_Enter) << false << true << 0 << 0;
    QTest::newRow("f2 reads") << int(Qt::Key_F2) << true << true << 0 << 1;
    QTest::newRow("f2 swallowed while busy") << int(Qt::Key_F2) << false << true << 0 << 0;
    // A key in neither list is not handled, and handle() returns false so it can pass on.
    QTest::newRow("other key passes") << int(Qt::Key_A) << true << false << 0 << 0;
}

void TestSharedLook::actionKeys()
{
    QFETCH(int, key);
    QFETCH(bool, setEnabled);
    QFETCH(bool, handled);
    QFETCH(int, sets);
    QFETCH(int, reads);
    QPushButton setButton, readButton;
    // Both buttons share one enabled state, which stands for the tool being idle or busy.
    setButton.setEnabled(setEnabled);
    readButton.setEnabled(setEnabled);
    int setCount = 0, readCount = 0;
    ActionKeys keys;
    // The data rows show that enterKeys() covers both Return and keypad Enter.
    keys.setKeys = ActionKeys::enterKeys();
    keys.setButton = &setButton;
    keys.set = [&] { ++setCount; };
    keys.readKeys = {Qt::Key_F2};
    keys.readButton = &readButton;
    keys.read = [&] { ++readCount; };
    // A key event built directly is enough, because handle() is called without any widget
    // receiving it.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCOMPARE(keys.handle(&event), handled);
    QCOMPARE(setCount, sets);
    QCOMPARE(readCount, reads);
}

QTEST_MAIN(TestSharedLook)
#include "tst_sharedlook.moc"
