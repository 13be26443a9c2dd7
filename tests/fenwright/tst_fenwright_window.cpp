// Fenwright's window, driven with real key and mouse events offscreen.
#include "expectedblocks.h"
#include "fenwrightwindow.h"
#include "mqttschemes.h"
#include "schemecatalog.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

class TestFenwrightWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startsOnHuaweiTab();
    void everySchemeHasItsTab();
    void tabGeneratesItsScheme_data();
    void tabGeneratesItsScheme();
    void fieldInput_data();
    void fieldInput();
    void onlyHuaweiTabKeepsEarlierBlocks();
    void blankRequiredFieldKeepsPane_data();
    void blankRequiredFieldKeepsPane();
    void paneCopiesBlock_data();
    void paneCopiesBlock();
    void escapeKeepsWindow_data();
    void escapeKeepsWindow();

private:
    QLineEdit *field(const char *name) const;
    void type(const char *name, const QString &text) const;
    bool selectTab(int index) const;
    void clickGenerate() const;
    QStringList paneLines() const;
    QTextEdit *pane() const;
    void fillHuaweiTab() const;
    void clickInPane(Qt::MouseButton button, const QPoint &at) const;
    void dragInPane(const QPoint &from, const QPoint &to) const;
    void keyToFocus(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;
    bool chooseFromContextMenu(const QString &actionName) const;

    Brackwell *m_window = nullptr;
};

void TestFenwrightWindow::initTestCase()
{
    QLoggingCategory::setFilterRules(
        QStringLiteral("%1.debug=false").arg(QLatin1String(MqttSchemes::DiagnosticsCategory)));
}

void TestFenwrightWindow::init()
{
    m_window = new Brackwell;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestFenwrightWindow::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

QLineEdit *TestFenwrightWindow::field(const char *name) const
{
    auto *edit = m_window->findChild<QLineEdit *>(QString::fromLatin1(name));
    if (!edit)
        qFatal("no field %s", name);
    return edit;
}

// Replaces the field's text by typing over it: ASCII as key presses, other
// characters as an input method commits them.
void TestFenwrightWindow::type(const char *name, const QString &text) const
{
    QLineEdit *edit = field(name);
    edit->selectAll();
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(edit, QString(c));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(edit, &commit);
        }
    }
}

// Clicks the tab's title; false when it is not where the operator can see it.
bool TestFenwrightWindow::selectTab(int index) const
{
    QTabBar *bar = m_window->findChild<QTabWidget *>(QStringLiteral("selectTab"))->tabBar();
    const QRect rect = bar->tabRect(index);
    if (!bar->rect().contains(rect))
        return false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, rect.center());
    return bar->currentIndex() == index;
}

void TestFenwrightWindow::clickGenerate() const
{
    QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("setinfo")),
                      Qt::LeftButton);
}

QTextEdit *TestFenwrightWindow::pane() const
{
    return m_window->findChild<QTextEdit *>(QStringLiteral("txtDataHex"));
}

QStringList TestFenwrightWindow::paneLines() const
{
    const QString text = pane()->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TestFenwrightWindow::fillHuaweiTab() const
{
    type("hwserver", QStringLiteral("1883,iot.example.com"));
    type("hwdevice_id", QStringLiteral("5f1a_SN0001"));
    type("hwsecret", QStringLiteral("pa55word"));
}

// Mouse events go through the window, as the platform delivers them: a drag
// carries the held button, and a right button press asks for a context menu.
void TestFenwrightWindow::clickInPane(Qt::MouseButton button, const QPoint &at) const
{
    QWindow *window = m_window->windowHandle();
    const QPoint pos = window->mapFromGlobal(pane()->viewport()->mapToGlobal(at));
    QTest::mouseClick(window, button, {}, pos);
}

void TestFenwrightWindow::dragInPane(const QPoint &from, const QPoint &to) const
{
    QWindow *window = m_window->windowHandle();
    QWidget *viewport = pane()->viewport();
    const QPoint start = window->mapFromGlobal(viewport->mapToGlobal(from));
    const QPoint end = window->mapFromGlobal(viewport->mapToGlobal(to));
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    QTest::mouseMove(window, (start + end) / 2);
    QTest::mouseMove(window, end);
    QTest::mouseRelease(window, Qt::LeftButton, {}, end);
}

// A key as the operator presses it: to whatever has the keyboard focus.
void TestFenwrightWindow::keyToFocus(Qt::Key key, Qt::KeyboardModifiers modifiers) const
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : m_window;
    QTest::keyClick(target, key, modifiers);
}

// Right-clicks the pane and clicks the entry of its context menu; false when
// no menu opened or it has no such enabled entry.
bool TestFenwrightWindow::chooseFromContextMenu(const QString &actionName) const
{
    clickInPane(Qt::RightButton, pane()->viewport()->rect().center());
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    QAction *chosen = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->objectName() == actionName)
            chosen = action;
    }
    // Drawn as a menu, not in the pane's black: a black menu on the black
    // pane shows its entries as loose text.
    const QColor background =
        menu->grab().toImage().pixelColor(menu->width() - 3, menu->height() / 2);
    if (background == QColor(Qt::black)) {
        qWarning("the context menu is drawn black");
        menu->close();
        return false;
    }
    if (!chosen || !chosen->isEnabled()) {
        menu->close();
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    return QApplication::activePopupWidget() == nullptr;
}

void TestFenwrightWindow::startsOnHuaweiTab()
{
    auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("selectTab"));
    QCOMPARE(tabs->currentIndex(), 6);
    QCOMPARE(tabs->tabText(6), QString::fromUtf8("华为云"));
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tab_6"));
    QVERIFY(paneLines().isEmpty());
    QCOMPARE(field("mqttkeealive")->text(), QStringLiteral("60"));
    // Typing starts in the tab's first field, here and after a tab change.
    QTRY_VERIFY(field("hwserver")->hasFocus());
    tabs->setCurrentIndex(1);
    QTRY_VERIFY(field("txdevicename")->hasFocus());
    const QRegularExpression title(
        QString::fromUtf8("^Fenwright（客户版） V1\\.0\\.5 [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}$"));
    QVERIFY2(title.match(m_window->windowTitle()).hasMatch(), qPrintable(m_window->windowTitle()));
}

// The window dispatches through the scheme catalog: every scheme has a tab
// of its own, each of its fields a line edit on that tab, and every line
// edit of a tab feeds its scheme (a scheme added to the catalog without its
// tab, or a field the catalog misses, shows here).
void TestFenwrightWindow::everySchemeHasItsTab()
{
    auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("selectTab"));
    // Shown on the self-hosted tab, but the firmware keeps its own 60 s.
    const QString notAField = QStringLiteral("mqttkeealive");
    QSet<int> tabsUsed;
    for (const SchemeCatalog::Scheme &scheme : SchemeCatalog::schemes()) {
        const QByteArray nameBytes = scheme.name.toUtf8();
        const char *name = nameBytes.constData();
        QVERIFY2(scheme.tab >= 0 && scheme.tab < tabs->count(), name);
        QVERIFY2(!tabsUsed.contains(scheme.tab), name);
        tabsUsed.insert(scheme.tab);
        QCOMPARE(SchemeCatalog::forTab(scheme.tab), &scheme);
        QWidget *page = tabs->widget(scheme.tab);
        QStringList widgets;
        for (const SchemeCatalog::Field &f : scheme.fields) {
            auto *edit = m_window->findChild<QLineEdit *>(f.widget);
            QVERIFY2(edit && page->isAncestorOf(edit), qPrintable(scheme.name + ' ' + f.widget));
            widgets << f.widget;
        }
        for (const QLineEdit *edit : page->findChildren<QLineEdit *>()) {
            QVERIFY2(widgets.contains(edit->objectName()) || edit->objectName() == notAField,
                     qPrintable(scheme.name + ' ' + edit->objectName()));
        }
    }
    QCOMPARE(tabsUsed.size(), tabs->count());
}

// Each tab's fields typed in, the button clicked: the pane holds that tab's
// scheme. Expected blocks: make_expected.py.
void TestFenwrightWindow::tabGeneratesItsScheme_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("typing"); // field name, text, field name, text, ...
    QTest::addColumn<QString>("block");

    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    QTest::newRow("aliyun") << 0 << QStringList{s("aliyunproductkey"),   s("a1B2c3"),
                                                s("aliyundevicename"),   s("dev01"),
                                                s("aliyundevicesecret"), s("Q1w2E3r4T5y6U7i8O9p0")}
                            << s("aliyun worked example");
    QTest::newRow("aliyun own domain")
        << 0 << QStringList{s("aliyunproductkey"),   s("a1B2c3"),
                            s("aliyundevicename"),   s("dev01"),
                            s("aliyundevicesecret"), s("Q1w2E3r4T5y6U7i8O9p0"),
                            s("aliyundomainname"),   s("mqtt.example.net")}
        << s("aliyun own domain");
    QTest::newRow("tencent") << 1
                             << QStringList{s("txdevicename"),   s("speaker01"),
                                            s("txproductkey"),   s("ABCDEF1234"),
                                            s("txdevicesecret"), s("MTIz!NDU2-Nzg5.MGFi_Y2Rl,Zg==")}
                             << s("tencent junk in secret");
    // The keep-alive field is not used: the block still says 60.
    QTest::newRow("selfhosted") << 2 << QStringList{s("mqttserver"),     s("1883,192.168.1.10"),
                                                    s("mqttkeealive"),   s("120"),
                                                    s("mqttdevicename"), s("spk/0001")}
                                << s("selfhosted");
    // The pane shows markup typed into a field as text, not as formatting.
    QTest::newRow("selfhosted markup")
        << 2 << QStringList{s("mqttserver"),     s("1883,broker.example.com"),
                            s("mqttdevicename"), s("<b>x</b>&lt;"),
                            s("mqttusername"),   s("u&v"),
                            s("mqttpassword"),   s("p<i>")}
        << s("selfhosted markup");
    QTest::newRow("mq") << 3 << QStringList{s("microserver"),   s("post-cn-abc123"),
                                            s("microclientid"), s("GID_speaker@@@SN0001"),
                                            s("microakid"),     s("LTAI4Fabcdef"),
                                            s("microaksecret"), s("AkSecret0123456789"),
                                            s("microtopic"),    s("speaker/notify")}
                        << s("mq");
    QTest::newRow("payment") << 4 << QStringList{s("YSaliyundevicename"),   s("SPK000123"),
                                                 s("YSaliyunproductkey"),   s("k0PaY7xQ"),
                                                 s("YSaliyundevicesecret"), s("秘密ab")}
                             << s("payment non-latin1 secret");
    QTest::newRow("bank") << 5 << QStringList{s("Bankaliyundevicename"),   s("BANK-7"),
                                              s("Bankaliyunproductkey"),   s("bNk42"),
                                              s("Bankaliyundevicesecret"), s("zz-Top_secret")}
                          << s("bank");
    QTest::newRow("huawei") << 6 << QStringList{s("hwserver"),    s("1883,iot.example.com"),
                                                s("hwdevice_id"), s("5f1a_SN0001"),
                                                s("hwsecret"),    s("pa55word")}
                            << s("huawei");
}

void TestFenwrightWindow::tabGeneratesItsScheme()
{
    QFETCH(int, tab);
    QFETCH(QStringList, typing);
    QFETCH(QString, block);
    const QStringList expected = expectedBlocks().value(block);
    QCOMPARE(expected.size(), 9);

    QVERIFY(selectTab(tab));
    for (int i = 0; i + 1 < typing.size(); i += 2) {
        const QByteArray name = typing.at(i).toLatin1();
        type(name.constData(), typing.at(i + 1));
        QCOMPARE(field(name.constData())->text(), typing.at(i + 1));
    }
    clickGenerate();
    QCOMPARE(paneLines(), expected);
}

// The device-number rule on the first four tabs, the positive-number rule on
// the keep-alive field, anything on the payment, bank and Huawei tabs.
void TestFenwrightWindow::fieldInput_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    QTest::newRow("blank refused") << s("aliyunproductkey") << s("ab c") << s("abc");
    QTest::newRow("chinese refused") << s("txdevicesecret") << s("a中b") << s("ab");
    QTest::newRow("range + to _ admitted") << s("microtopic") << s("x;?[y@") << s("x;?[y@");
    QTest::newRow("blank refused in server") << s("mqttserver") << s("1883, h") << s("1883,h");
    QTest::newRow("keep-alive digits only") << s("mqttkeealive") << s("12a0") << s("120");
    QTest::newRow("payment takes anything") << s("YSaliyundevicename") << s("a b中") << s("a b中");
    QTest::newRow("bank takes anything") << s("Bankaliyundevicesecret") << s("s e") << s("s e");
    QTest::newRow("huawei takes anything") << s("hwsecret") << s("p w秘") << s("p w秘");
}

void TestFenwrightWindow::fieldInput()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    const QByteArray latin = name.toLatin1();
    type(latin.constData(), typed);
    QCOMPARE(field(latin.constData())->text(), shown);
}

void TestFenwrightWindow::onlyHuaweiTabKeepsEarlierBlocks()
{
    const QMap<QString, QStringList> blocks = expectedBlocks();
    const QStringList aliyun = blocks.value(QStringLiteral("aliyun worked example"));
    const QStringList huawei = blocks.value(QStringLiteral("huawei"));

    QVERIFY(selectTab(0));
    type("aliyunproductkey", QStringLiteral("a1B2c3"));
    type("aliyundevicename", QStringLiteral("dev01"));
    type("aliyundevicesecret", QStringLiteral("Q1w2E3r4T5y6U7i8O9p0"));
    clickGenerate();
    clickGenerate();
    QCOMPARE(paneLines(), aliyun);

    QVERIFY(selectTab(6));
    fillHuaweiTab();
    clickGenerate();
    QCOMPARE(paneLines(), aliyun + huawei);
    clickGenerate();
    QCOMPARE(paneLines(), aliyun + huawei + huawei);

    QVERIFY(selectTab(0));
    clickGenerate();
    QCOMPARE(paneLines(), aliyun);
}

// With its fields left empty, no tab touches what the pane holds.
void TestFenwrightWindow::blankRequiredFieldKeepsPane_data()
{
    QTest::addColumn<int>("tab");
    for (int tab = 0; tab <= 6; ++tab)
        QTest::addRow("tab index %d", tab) << tab;
}

void TestFenwrightWindow::blankRequiredFieldKeepsPane()
{
    QFETCH(int, tab);
    fillHuaweiTab();
    clickGenerate();
    const QStringList before = paneLines();
    QCOMPARE(before.size(), 9);

    type("hwsecret", QString());
    QTest::keyClick(field("hwsecret"), Qt::Key_Backspace);
    QVERIFY(field("hwsecret")->text().isEmpty());
    if (tab != 6)
        QVERIFY(selectTab(tab));
    clickGenerate();
    QCOMPARE(paneLines(), before);
}

// The operator copies the nine lines out of the pane, by keyboard, by mouse
// or by its context menu; the window stays as it was.
void TestFenwrightWindow::paneCopiesBlock_data()
{
    QTest::addColumn<QString>("how");
    for (const char *how : {"click, Ctrl+A, Ctrl+C", "drag, Ctrl+C", "context menu"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

void TestFenwrightWindow::paneCopiesBlock()
{
    QFETCH(QString, how);
    const QStringList huawei = expectedBlocks().value(QStringLiteral("huawei"));
    fillHuaweiTab();
    clickGenerate();
    QCOMPARE(paneLines(), huawei);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));

    if (how == QLatin1String("click, Ctrl+A, Ctrl+C")) {
        clickInPane(Qt::LeftButton, pane()->viewport()->rect().center());
        keyToFocus(Qt::Key_A, Qt::ControlModifier);
        keyToFocus(Qt::Key_C, Qt::ControlModifier);
    } else if (how == QLatin1String("drag, Ctrl+C")) {
        // From the left of the first character to the right of the last.
        QTextCursor first(pane()->document());
        QTextCursor last(pane()->document());
        last.movePosition(QTextCursor::End);
        const QRect start = pane()->cursorRect(first);
        const QRect end = pane()->cursorRect(last);
        dragInPane(QPoint(1, start.center().y()), QPoint(end.right() + 20, end.center().y()));
        QVERIFY(pane()->textCursor().hasSelection());
        keyToFocus(Qt::Key_C, Qt::ControlModifier);
    } else {
        QVERIFY(chooseFromContextMenu(QStringLiteral("select-all")));
        QVERIFY(chooseFromContextMenu(QStringLiteral("edit-copy")));
    }
    QCOMPARE(clipboard->text(), huawei.join(QLatin1Char('\n')));
    // Copying changed nothing.
    QCOMPARE(paneLines(), huawei);
    QCOMPARE(field("hwsecret")->text(), QStringLiteral("pa55word"));
    QVERIFY(pane()->isReadOnly());
}

// Escape pressed wherever the focus is leaves the window open with every
// typed field and the pane as they were; the close button still closes.
void TestFenwrightWindow::escapeKeepsWindow_data()
{
    QTest::addColumn<QString>("focus");
    for (const char *focus : {"hwsecret", "txtDataHex", "setinfo"})
        QTest::newRow(focus) << QString::fromLatin1(focus);
}

void TestFenwrightWindow::escapeKeepsWindow()
{
    QFETCH(QString, focus);
    fillHuaweiTab();
    clickGenerate();
    const QStringList block = paneLines();
    QCOMPARE(block.size(), 9);

    auto *target = m_window->findChild<QWidget *>(focus);
    QVERIFY(target);
    if (target == pane())
        clickInPane(Qt::LeftButton, pane()->viewport()->rect().center());
    else
        target->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(target, Qt::Key_Escape);
    keyToFocus(Qt::Key_Escape);

    QVERIFY(m_window->isVisible());
    QCOMPARE(field("hwserver")->text(), QStringLiteral("1883,iot.example.com"));
    QCOMPARE(field("hwdevice_id")->text(), QStringLiteral("5f1a_SN0001"));
    QCOMPARE(field("hwsecret")->text(), QStringLiteral("pa55word"));
    QCOMPARE(paneLines(), block);

    QVERIFY(m_window->close());
    QVERIFY(!m_window->isVisible());
}

QTEST_MAIN(TestFenwrightWindow)
#include "tst_fenwright_window.moc"
