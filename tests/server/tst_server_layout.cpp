// The server window's units as laid out, the panels and the About window.

#include <QTimer>

#include "AboutWindow.h"
#include "Folders.h"
#include "TransferSession.h"
#include "ServerTestSupport.h"
#include "ColorRef.h"
#include "Units.h"

using namespace zelvo;
using servertest::unit;

namespace {

// Returned by colorOf for a unit that has no text colour, such as 按钮1 and 进度条1. It is a qint64 so
// that it cannot collide with any quint32 colour once that colour is widened.
constexpr qint64 NoColor = -1;

// Tries each unit type in turn and takes the first cast that succeeds. EditBox and Button give
// their text, and any other type gives an empty string, which matches the rows' `none`.
QString captionOf(QWidget *w)
{
    if (auto *l = qobject_cast<ui::TransparentLabel *>(w))
        return l->caption();
    if (auto *g = qobject_cast<ui::GroupBox *>(w))
        return g->caption();
    if (auto *e = qobject_cast<ui::EditBox *>(w))
        return e->text();
    if (auto *b = qobject_cast<ui::Button *>(w))
        return b->text();
    return QString();
}

// Like captionOf, except that ListBox takes Button's place here. A Button therefore falls through
// to NoColor, while 列表框1 reports its own colour.
qint64 colorOf(QWidget *w)
{
    if (auto *l = qobject_cast<ui::TransparentLabel *>(w))
        return l->textColor();
    if (auto *g = qobject_cast<ui::GroupBox *>(w))
        return g->textColor();
    if (auto *e = qobject_cast<ui::EditBox *>(w))
        return e->textColor();
    if (auto *b = qobject_cast<ui::ListBox *>(w))
        return b->textColor();
    return NoColor;
}

} // namespace

class TestServerLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void units_data();
    void units();
    void designTimeState();
    void panels();
    void aboutWindow_data();
    void aboutWindow();
    void backgrounds_data();
    void backgrounds();
};

// Each row's tag is the unit's object name, and units() looks the unit up by that tag. The
// lambda's defaults leave the font unchecked and expect the unit to be shown.
void TestServerLayout::units_data()
{
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<qint64>("color");
    QTest::addColumn<QString>("fontFace"); // empty: the default font
    QTest::addColumn<int>("fontPx");
    QTest::addColumn<bool>("hidden");

    const QString window = QStringLiteral("窗口1");
    const QString none;
    auto row = [](const char *name, const QString &parent, QRect g, const QString &caption, qint64 color,
                  const QString &face = QString(), int px = 0, bool hidden = false) {
        QTest::newRow(name) << parent << g << caption << color << face << px << hidden;
    };
    row("透明标签4", window, {8, 16, 288, 56}, QStringLiteral("透明标签"), 0x00000000);
    row("透明标签2", window, {6, 72, 322, 24}, none, 0x00008000);
    row("分组框3", window, {8, 80, 320, 88}, none, 0x00000000);
    // 透明标签3 is the label that statusLabel() returns. Its rectangle, like that of every unit under
    // a group box, is in the group box's coordinates rather than the window's.
    row("透明标签3", QStringLiteral("分组框3"), {8, 8, 264, 24}, none, 0x00000000);
    row("透明标签1", QStringLiteral("分组框3"), {28, 24, 264, 40}, QStringLiteral("将文件拖进来吧"), 0x00FF0090,
        QStringLiteral("微软雅黑"), 37);
    row("分组框1", window, {8, 168, 320, 48}, QStringLiteral("保存目录"), 0x00FF8800);
    // The edit box starts with the default save folder, not the fixture's save folder, because the
    // window here is never started.
    row("编辑框1", QStringLiteral("分组框1"), {8, 15, 248, 24}, settings::Folders::defaultSaveFolder(), 0x00FFFF00);
    row("按钮1", QStringLiteral("分组框1"), {264, 16, 48, 24}, QStringLiteral("浏览"), NoColor);
    row("透明标签7", window, {216, 224, 104, 48}, QStringLiteral("关于"), 0x00FFFF00);
    row("透明标签5", window, {8, 232, 128, 32}, QStringLiteral("打开进度列表"), 0x0000FFFF);
    row("透明标签6", window, {8, 272, 120, 24}, QStringLiteral("关闭进度列表"), 0x00FFFF00);
    // 分组框2 and 列表框1 start hidden; only 透明标签5 in panels() shows them.
    row("分组框2", window, {8, 328, 320, 48}, QStringLiteral("进度"), 0x00FF8800, QString(), 0, true);
    row("进度条1", QStringLiteral("分组框2"), {16, 16, 304, 24}, none, NoColor);
    row("列表框1", window, {8, 392, 320, 136}, none, 0x00FF8800, QStringLiteral("宋体"), 14, true);
}

// Builds the window without startUp, so every value checked is the state before start-up; startUp
// would change 透明标签4's caption, as designTimeState shows.
void TestServerLayout::units()
{
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(qint64, color);
    QFETCH(QString, fontFace);
    QFETCH(int, fontPx);
    QFETCH(bool, hidden);

    servertest::ServerFixture fx;
    ServerWindow w(fx.options());
    // The data tag is the unit's object name. It is converted from UTF-8 because the names are not
    // ASCII.
    auto *u = w.findChild<QWidget *>(QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(u);
    QCOMPARE(u->parentWidget()->objectName(), parentName);
    QCOMPARE(u->geometry(), geometry);
    QCOMPARE(captionOf(u), caption);
    QCOMPARE(colorOf(u), color);
    // The font is compared only for rows that name a face, always at weight 400 and at the row's
    // pixel size.
    if (!fontFace.isEmpty())
        QCOMPARE(u->font(), ui::unitFont(fontFace, fontPx, 400));
    QCOMPARE(u->isHidden(), hidden);
    QVERIFY(u->isEnabled());
}

// Checks the window once as constructed and again after startUp, so the test shows exactly what
// start-up changes.
void TestServerLayout::designTimeState()
{
    servertest::ServerFixture fx;
    ServerWindow w(fx.options());
    QCOMPARE(w.outerSize(), QSize(340, 327));
    QVERIFY(w.windowTitle().isEmpty());
    QCOMPARE(unit<ui::TransparentLabel>(&w, "透明标签4")->caption(), QStringLiteral("透明标签"));
    QCOMPARE(unit<ui::EditBox>(&w, "编辑框1")->isReadOnly(), true);
    QCOMPARE(unit<ui::ProgressBar>(&w, "进度条1")->position(), 0);
    QVERIFY(!w.session().isQueueActive());
    QVERIFY(!unit<ui::DropTarget>(&w, "拖放对象1")->acceptsFiles());
    // 服务器1 listens from the moment the window exists.
    QVERIFY(zelvo::test::serverUnitOf(w).isListening());

    // Start-up sets the title and the local-address caption, lets the drop target take files, and
    // shows the no-connection status.
    w.startUp();
    QCOMPARE(w.windowTitle(), QStringLiteral("Zelvo传输服务端"));
    QCOMPARE(unit<ui::TransparentLabel>(&w, "透明标签4")->caption(),
             QStringLiteral("Zelvo服务端IP:") + ui::Platform::localIPv4Address());
    QCOMPARE(w.localAddress(), ui::Platform::localIPv4Address());
    QVERIFY(unit<ui::DropTarget>(&w, "拖放对象1")->acceptsFiles());
    // The expected colour is cast to quint32 so that QCOMPARE sees the same type that textColor
    // returns.
    QCOMPARE(servertest::statusLabel(&w)->textColor(), quint32(0x00FF0000));
    QCOMPARE(servertest::statusLabel(&w)->caption(), QStringLiteral("无连接"));
}

// Drives the two panel labels through a fixed sequence and checks the window's height, its width
// and the visibility of the panel units after each press.
void TestServerLayout::panels()
{
    servertest::ServerFixture fx;
    auto w = fx.startedWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *expand = unit<ui::TransparentLabel>(w.get(), "透明标签5");
    auto *collapse = unit<ui::TransparentLabel>(w.get(), "透明标签6");
    auto *progress = unit<ui::GroupBox>(w.get(), "分组框2");
    auto *names = unit<ui::ListBox>(w.get(), "列表框1");
    auto *bar = unit<ui::ProgressBar>(w.get(), "进度条1");

    // Before any press the height is the construction value of 327. Collapsing gives 294 instead,
    // so the collapsed state differs from the initial one.
    QCOMPARE(w->outerHeight(), 327);
    QVERIFY(!progress->isVisible() && !names->isVisible());

    // Each label works from any state and repeating it changes nothing.
    const struct {
        ui::TransparentLabel *label;
        int height;
        bool shown;
    } steps[] = {{expand, 550, true}, {expand, 550, true}, {collapse, 294, false},
                 {collapse, 294, false}, {expand, 550, true}};
    for (const auto &step : steps) {
        QTest::mousePress(step.label, Qt::LeftButton);
        QCOMPARE(w->outerHeight(), step.height);
        QCOMPARE(w->outerSize().width(), 340);
        QCOMPARE(progress->isVisible(), step.shown);
        QCOMPARE(bar->isVisible(), step.shown);
        QCOMPARE(names->isVisible(), step.shown);
    }
}

void TestServerLayout::aboutWindow_data()
{
    QTest::addColumn<bool>("closeByEsc");
    QTest::newRow("close spot") << false;
    QTest::newRow("Esc") << true;
}

// The press on 透明标签7 returns only after the modal About window closes. A 20 ms timer therefore
// finds that window among the top-level widgets, records its size and spots, presses the credit
// spot and then closes the window in the way this row chooses.
void TestServerLayout::aboutWindow()
{
    QFETCH(bool, closeByEsc);
    servertest::ServerFixture fx;
    auto w = fx.startedWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QSignalSpy mainClosing(w.get(), &ui::Window::closing);

    // The About window is modal: it is driven from a timer while the press
    // on 透明标签7 waits for it to close.
    QPointer<ui::AboutWindow> seen;
    QSize seenSize;
    QRect creditRect, closeRect;
    QTimer driver;
    driver.setInterval(20);
    connect(&driver, &QTimer::timeout, this, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *about = qobject_cast<ui::AboutWindow *>(top);
            // The `seen` guard limits the work to the first visible About window. Once it is set,
            // later ticks do nothing, so the credit press happens exactly once.
            if (!about || !about->isVisible() || seen)
                continue;
            seen = about;
            seenSize = about->outerSize();
            creditRect = about->creditSpot()->geometry();
            closeRect = about->closeSpot()->geometry();
            QTest::mousePress(about->creditSpot(), Qt::LeftButton);
            if (closeByEsc)
                QTest::keyClick(about, Qt::Key_Escape);
            else
                QTest::mousePress(about->closeSpot(), Qt::LeftButton);
        }
    });
    driver.start();
    // If the driver never closes the window, this closes it after 10 s so that the press can
    // return. Its context is the main window, so the timer dies with that window.
    QTimer::singleShot(10000, w.get(), [&] {
        if (seen)
            seen->close();
    });
    QTest::mousePress(unit<ui::TransparentLabel>(w.get(), "透明标签7"), Qt::LeftButton);
    driver.stop();

    // The QPointer is null if the About window was deleted on closing, and either outcome counts
    // as closed.
    QVERIFY(seen.isNull() || !seen->isVisible());
    QCOMPARE(seenSize, QSize(893, 523));
    QCOMPARE(creditRect, QRect(8, 472, 184, 48));
    QCOMPARE(closeRect, QRect(728, 456, 160, 56));
    // The single press on the credit spot gave exactly one call to the fixture's web-address
    // recorder.
    QCOMPARE(fx.openedUrls, QStringList{QStringLiteral("https://zelvo.example/transfer")});
    // Only the About window closed.
    QVERIFY(w->isVisible());
    QCOMPARE(mainClosing.count(), 0);
}

// Boxes whose background is the system's default show the themed look's
// face colour, not white; the others their own colour.
void TestServerLayout::backgrounds_data()
{
    QTest::addColumn<qint64>("color"); // -1: the face colour
    QTest::newRow("编辑框1") << qint64(0x00FFFFFF);
    QTest::newRow("列表框1") << qint64(-1);
}

// Compares the Base palette colour, converted with toColorRef, against either the row's own colour
// or, for -1, the platform's face colour.
void TestServerLayout::backgrounds()
{
    QFETCH(qint64, color);
    servertest::ServerFixture fx;
    ServerWindow w(fx.options());
    w.startUp();
    auto *u = w.findChild<QWidget *>(QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(u);
    const quint32 expected = color < 0 ? ui::Platform::faceColor() : quint32(color);
    QCOMPARE(ui::toColorRef(u->palette().color(QPalette::Base)), expected);
    // For a face-colour row, this also requires the face colour not to be white, because otherwise
    // the test could not tell the face colour apart from a plain white background.
    QVERIFY(expected != 0x00FFFFFF || color >= 0);
}

QTEST_MAIN(TestServerLayout)
#include "tst_server_layout.moc"
