// The window units on their own: timer interval rules, progress clipping,
// list boxes, the transfer view's captions and left-button presses.
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "FakeTickTimer.h"
#include "SendQueueModel.h"
#include "TransferSession.h"
#include "TransferSessionView.h"
#include "VirtualClock.h"
#include "Units.h"

using namespace zelvo;
using namespace zelvo::ui;

namespace {

// A session on virtual time, and the units a session view shows it on.
struct SessionRig {
    zelvo::test::VirtualClock clock;
    zelvo::test::FakeTickTimer queueTimer{clock};
    zelvo::test::FakeTickTimer chunkTimer{clock};
    TransferSession session{clock, queueTimer, chunkTimer};
    QWidget listOwner;
    ListBox names{QStringLiteral("列表框1"), &listOwner, QRect(8, 312, 320, 208), 0x00FF8800, false};
    ListBox paths{QStringLiteral("列表框2"), &listOwner, QRect(336, 232, 320, 208), 0x00FF8800};

    TransferSessionView::Units units(TransparentLabel &status, ProgressBar &bar, GroupBox &box,
                                     QList<QWidget *> locked)
    {
        TransferSessionView::Units u;
        u.statusLabel = &status;
        u.progressBar = &bar;
        u.progressBox = &box;
        u.nameList = &names;
        u.pathList = &paths;
        u.lockedUnits = std::move(locked);
        return u;
    }
};

} // namespace

class UnitsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timerRewrite_data();
    void timerRewrite();
    void timerZeroStops();
    void progressClipping_data();
    void progressClipping();
    void transferViewResetAndProblems();
    void listBoxOutOfRange();
    void sendQueueKeepsListsInStep();
    void leftPressReported_data();
    void leftPressReported();
};

// A running timer gets its interval rewritten halfway through a period; a
// reference timer started at that moment decides, by which of the two fires
// first, whether the rewrite restarted the period.  Only the order counts.
void UnitsTest::timerRewrite_data()
{
    QTest::addColumn<int>("rewrite");
    QTest::addColumn<int>("reference");
    QTest::addColumn<QString>("first");

    // Kept: the tick is due 200 ms after the rewrite, before the reference.
    QTest::newRow("same value keeps the period") << 400 << 300 << "timer";
    // Restarted: the tick is due 350 ms after the rewrite, after it.
    QTest::newRow("different value restarts") << 350 << 250 << "reference";
}

void UnitsTest::timerRewrite()
{
    QFETCH(int, rewrite);
    QFETCH(int, reference);
    QFETCH(QString, first);

    QObject owner;
    Timer timer(QStringLiteral("时钟1"), &owner);
    QCOMPARE(timer.objectName(), QStringLiteral("时钟1"));
    QStringList order;
    int handlerCalls = 0;
    timer.setTickHandler([&] { ++handlerCalls; });
    connect(&timer, &Timer::tick, &timer, [&] { order << QStringLiteral("timer"); });

    QObject context; // drops the pending single shots if the test fails early
    timer.setInterval(400);
    QTimer::singleShot(200, Qt::PreciseTimer, &context, [&] {
        timer.setInterval(rewrite);
        QTimer::singleShot(reference, Qt::PreciseTimer, &context, [&] { order << QStringLiteral("reference"); });
    });

    QTRY_VERIFY_WITH_TIMEOUT(order.contains(QStringLiteral("timer")) && order.contains(QStringLiteral("reference")),
                             5000);
    QCOMPARE(order.first(), first);
    QCOMPARE(timer.interval(), rewrite);
    // The tick handler runs with every tick signal.
    QCOMPARE(handlerCalls, int(order.count(QStringLiteral("timer"))));
}

void UnitsTest::timerZeroStops()
{
    QObject owner;
    Timer timer(QStringLiteral("时钟2"), &owner);
    QSignalSpy ticks(&timer, &Timer::tick);
    timer.setInterval(20);
    QVERIFY(ticks.wait(2000));
    timer.setInterval(0);
    QCOMPARE(timer.interval(), 0);
    const int before = int(ticks.count());
    QVERIFY(!ticks.wait(300));
    QCOMPARE(int(ticks.count()), before);

    // Writing 0 again and starting once more behaves like a fresh start.
    timer.setInterval(0);
    timer.setInterval(20);
    QVERIFY(ticks.wait(2000));
}

void UnitsTest::progressClipping_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("drawn");

    QTest::newRow("negative") << -5 << 0 << 0;
    QTest::newRow("zero") << 0 << 0 << 0;
    QTest::newRow("half") << 50 << 50 << 50;
    QTest::newRow("full") << 100 << 100 << 100;
    QTest::newRow("beyond the range") << 150 << 150 << 100;
    QTest::newRow("beyond what is kept") << 40000 << 32767 << 100;
}

// The bar keeps 0..32767 and draws 0..100; the progress caption shows the
// kept position, so a size that was announced too small reads "150%".
void UnitsTest::progressClipping()
{
    QFETCH(int, percent);
    QFETCH(int, kept);
    QFETCH(int, drawn);

    QWidget window;
    GroupBox box(QStringLiteral("分组框2"), &window, QRect(8, 272, 320, 32), QStringLiteral("进度"), 0x00FF8800);
    ProgressBar bar(QStringLiteral("进度条1"), &box, QRect(16, 16, 304, 24));
    TransparentLabel status(QStringLiteral("透明标签2"), &window, QRect(16, 125, 318, 24), QString(), 0x00008000,
                            TransparentLabel::Style::WrappedCentredTop);
    bar.setPosition(77); // a previous value must not leak through a clipped one
    SessionRig rig;
    TransferSessionView view(rig.session, rig.units(status, bar, box, {}), {}, [](const QString &) {});

    Q_EMIT rig.session.progressChanged(TransferProgress{TransferDirection::Receive, QStringLiteral("a"), 0, 0, percent});
    QCOMPARE(bar.position(), kept);
    QCOMPARE(bar.value(), drawn);
    QCOMPARE(box.caption(), QString::number(kept) + QLatin1Char('%'));
}

void UnitsTest::transferViewResetAndProblems()
{
    QWidget window;
    GroupBox box(QStringLiteral("分组框2"), &window, QRect(8, 272, 320, 32), QStringLiteral("进度"));
    ProgressBar bar(QStringLiteral("进度条1"), &box, QRect(16, 16, 304, 24));
    TransparentLabel status(QStringLiteral("透明标签2"), &window, QRect(16, 125, 318, 24), QString(), 0x00008000,
                            TransparentLabel::Style::WrappedCentredTop);
    Button browse(QStringLiteral("按钮1"), &window, QRect(264, 16, 48, 24), QStringLiteral("浏览"));
    Button connectButton(QStringLiteral("按钮2"), &window, QRect(251, 6, 77, 32), QStringLiteral("连接"));
    SessionRig rig;
    TransferSessionView view(rig.session, rig.units(status, bar, box, {&browse, &connectButton}), {},
                             [](const QString &) {});

    Q_EMIT rig.session.progressChanged(TransferProgress{TransferDirection::Send, QStringLiteral("a"), 42, 100, 42});
    Q_EMIT rig.session.progressReset(TransferDirection::Send);
    QCOMPARE(bar.position(), 0);
    QCOMPARE(bar.value(), 0);
    QCOMPARE(box.caption(), QStringLiteral("进度"));

    Q_EMIT rig.session.problem(QStringLiteral("无法写入文件：a.txt"));
    QCOMPARE(status.caption(), QStringLiteral("无法写入文件：a.txt"));
    QCOMPARE(status.textColor(), quint32(0x000000FF));
    QCOMPARE(status.toolTip(), QStringLiteral("无法写入文件：a.txt"));
    QCOMPARE(view.lastProblem(), QStringLiteral("无法写入文件：a.txt"));

    // The next status goes back to the label's own colour; the problem stays
    // readable in the tooltip.
    Q_EMIT rig.session.transferStarted(TransferDirection::Send, QStringLiteral("b.txt"));
    QCOMPARE(status.caption(), QStringLiteral("正在发送文件：\r\nb.txt"));
    QCOMPARE(status.textColor(), quint32(0x00008000));
    QCOMPARE(status.toolTip(), QStringLiteral("无法写入文件：a.txt"));

    Q_EMIT rig.session.lockChanged(true);
    QVERIFY(!browse.isEnabled());
    QVERIFY(!connectButton.isEnabled());
    Q_EMIT rig.session.lockChanged(false);
    QVERIFY(browse.isEnabled());
    QVERIFY(connectButton.isEnabled());
}

void UnitsTest::listBoxOutOfRange()
{
    QWidget window;
    ListBox list(QStringLiteral("列表框1"), &window, QRect(8, 312, 320, 208), 0x00FF8800, false);
    list.appendItem(QStringLiteral("b.txt"));
    list.appendItem(QStringLiteral("a.txt")); // kept in the order appended

    for (int index : { -1, 2, 1000 }) {
        QCOMPARE(list.itemText(index), QString());
        list.deleteItem(index);
        QCOMPARE(list.count(), 2);
    }
    QCOMPARE(list.itemText(0), QStringLiteral("b.txt"));
    QCOMPARE(list.itemText(1), QStringLiteral("a.txt"));
    list.deleteItem(0);
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.itemText(0), QStringLiteral("a.txt"));
}

void UnitsTest::sendQueueKeepsListsInStep()
{
    QWidget window;
    ListBox names(QStringLiteral("列表框1"), &window, QRect(8, 312, 320, 208), 0x00FF8800, false);
    ListBox paths(QStringLiteral("列表框2"), &window, QRect(336, 232, 320, 208), 0x00FF8800);
    GroupBox box(QStringLiteral("分组框2"), &window, QRect(8, 272, 320, 32), QStringLiteral("进度"));
    ProgressBar bar(QStringLiteral("进度条1"), &box, QRect(16, 16, 304, 24));
    TransparentLabel status(QStringLiteral("透明标签2"), &window, QRect(16, 125, 318, 24), QString(), 0x00008000);
    SessionRig rig;
    auto units = rig.units(status, bar, box, {});
    units.nameList = &names;
    units.pathList = &paths;
    TransferSessionView view(rig.session, units, {}, [](const QString &) {});
    SendQueueModel &queue = rig.session.queue();

    queue.append(QStringLiteral("报告.doc"), QStringLiteral("/home/u/报告.doc"));
    queue.append(QStringLiteral("照片\\a.jpg"), QStringLiteral("/home/u/照片/a.jpg"));
    QCOMPARE(queue.count(), 2);
    queue.removeHead();
    QCOMPARE(queue.count(), 1);
    QCOMPARE(queue.name(0), QStringLiteral("照片\\a.jpg"));
    QCOMPARE(queue.path(0), QStringLiteral("/home/u/照片/a.jpg"));
    QCOMPARE(names.count(), paths.count());
    QCOMPARE(names.itemText(0), QStringLiteral("照片\\a.jpg"));
    QCOMPARE(paths.itemText(0), QStringLiteral("/home/u/照片/a.jpg"));
    queue.removeHead();
    queue.removeHead(); // empty queue: nothing happens
    QCOMPARE(queue.count(), 0);
    QCOMPARE(names.count(), 0);
    QCOMPARE(paths.count(), 0);
    QCOMPARE(queue.name(0), QString());
    QCOMPARE(queue.path(0), QString());
}

using PressSource = std::function<QWidget *(QWidget *parent, QSignalSpy **spy)>;
Q_DECLARE_METATYPE(PressSource)

void UnitsTest::leftPressReported_data()
{
    QTest::addColumn<PressSource>("make");
    const QRect r(10, 10, 120, 40);
    QTest::newRow("transparent label") << PressSource([r](QWidget *parent, QSignalSpy **spy) -> QWidget * {
        auto *w = new TransparentLabel(QStringLiteral("透明标签5"), parent, r, QStringLiteral("查看进度和列表"));
        *spy = new QSignalSpy(w, &TransparentLabel::pressed);
        return w;
    });
    QTest::newRow("empty transparent label") << PressSource([r](QWidget *parent, QSignalSpy **spy) -> QWidget * {
        auto *w = new TransparentLabel(QStringLiteral("透明标签1"), parent, r);
        *spy = new QSignalSpy(w, &TransparentLabel::pressed);
        return w;
    });
    QTest::newRow("picture box") << PressSource([r](QWidget *parent, QSignalSpy **spy) -> QWidget * {
        auto *w = new PictureBox(QStringLiteral("图片框1"), parent, r, QStringLiteral(":/assets/picture2.jpg"));
        *spy = new QSignalSpy(w, &PictureBox::pressed);
        return w;
    });
    QTest::newRow("group box") << PressSource([r](QWidget *parent, QSignalSpy **spy) -> QWidget * {
        auto *w = new GroupBox(QStringLiteral("分组框3"), parent, r);
        *spy = new QSignalSpy(w, &GroupBox::pressed);
        return w;
    });
    QTest::newRow("edit box") << PressSource([r](QWidget *parent, QSignalSpy **spy) -> QWidget * {
        auto *w = new EditBox(QStringLiteral("编辑框3"), parent, r, QStringLiteral("服务器地址"), 0x00606060);
        *spy = new QSignalSpy(w, &EditBox::pressed);
        return w;
    });
}

// The pressed event comes when the left button goes down, not on release,
// and not for other buttons.
void UnitsTest::leftPressReported()
{
    QFETCH(PressSource, make);
    QWidget window;
    window.resize(200, 100);
    QSignalSpy *raw = nullptr;
    QWidget *unit = make(&window, &raw);
    std::unique_ptr<QSignalSpy> spy(raw);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mousePress(unit, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseRelease(unit, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(spy->count(), 0);
    QTest::mousePress(unit, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(spy->count(), 1);
    QTest::mouseRelease(unit, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(spy->count(), 1);
}

QTEST_MAIN(UnitsTest)
#include "tst_ui_units.moc"
