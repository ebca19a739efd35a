// The window units on their own: timer interval rules, progress clipping,
// list boxes, the transfer view's captions, speed and tooltips, and
// left-button presses.
#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <functional>
#include <memory>

#include "FakeTickTimer.h"
#include "ListRows.h"
#include "ProgressMonitor.h"
#include "QtTickTimer.h"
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
    ProgressMonitor monitor{session, clock};
    QWidget listOwner;
    ListBox names{QStringLiteral("列表框1"), &listOwner, QRect(8, 312, 320, 208), 0x00FF8800, false};

    TransferSessionView::Units units(TransparentLabel &status, ProgressBar &bar, GroupBox &box,
                                     QList<QWidget *> locked)
    {
        TransferSessionView::Units u;
        u.statusLabel = &status;
        u.progressBar = &bar;
        u.progressBox = &box;
        u.nameList = &names;
        u.lockedUnits = std::move(locked);
        return u;
    }
};

// A session view on the progress units of a window, on virtual time.
struct ViewRig {
    QWidget window;
    GroupBox box{QStringLiteral("分组框2"), &window, QRect(8, 272, 320, 32), QStringLiteral("进度")};
    ProgressBar bar{QStringLiteral("进度条1"), &box, QRect(16, 16, 304, 24)};
    TransparentLabel status{QStringLiteral("透明标签2"), &window, QRect(16, 125, 318, 24), QString(), 0x00008000,
                            TransparentLabel::Style::WrappedCentredTop};
    SessionRig rig;
    TransferSessionView view{rig.session, rig.monitor, rig.units(status, bar, box, {}), {}, [](const QString &) {}};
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
    void transferViewShowsSpeedAndRemainingTime();
    void transferViewTooltip_data();
    void transferViewTooltip();
    void transferViewShowsLaneRun();
    void transferViewShowsNotice();
    void transferViewCaptionsTranslate();
    void sendQueueKeepsListsInStep();
    void leftPressReported_data();
    void leftPressReported();
    void toolTipsShowPlainText();
};

// A running timer gets its interval rewritten halfway through a period; a
// reference timer started at that moment decides, by which of the two fires
// first, whether the rewrite restarted the period.  Only the order counts,
// and it holds however late the event loop runs: a loop held up runs the
// timers that fell due meanwhile in the order they fell due.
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
    // Half the period passes between the start and the rewrite.
    constexpr qint64 HalfPeriodMs = 200;
    // The start, and the rewrite with the reference's start, each take
    // less than this, or the two due times could be in either order.
    constexpr qint64 StepMs = 40;

    // A machine that holds the test up in the middle of a step leaves the
    // order open: that attempt is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QObject owner;
        QtTickTimer timer(&owner);
        QStringList order;
        int handlerCalls = 0;
        timer.setTickHandler([&] { ++handlerCalls; });
        connect(&timer, &QtTickTimer::tick, &timer, [&] { order << QStringLiteral("timer"); });

        QObject context; // drops the pending single shot when the attempt ends
        QElapsedTimer elapsed;
        elapsed.start();
        timer.setInterval(400);
        const qint64 started = elapsed.elapsed();
        // The thread is held, not waiting for anything: no tick can run
        // before the rewrite, however long the hold takes.
        while (elapsed.elapsed() < HalfPeriodMs)
            QThread::msleep(quint64(HalfPeriodMs - elapsed.elapsed()));
        const qint64 rewriteFrom = elapsed.elapsed();
        timer.setInterval(rewrite);
        QTimer::singleShot(reference, Qt::PreciseTimer, &context, [&] { order << QStringLiteral("reference"); });
        const qint64 rewriteTo = elapsed.elapsed();
        if (started >= StepMs || rewriteTo - rewriteFrom >= StepMs)
            continue;

        QTRY_VERIFY_WITH_TIMEOUT(order.contains(QStringLiteral("timer")) && order.contains(QStringLiteral("reference")),
                                 5000);
        QCOMPARE(order.first(), first);
        QCOMPARE(timer.interval(), rewrite);
        // The tick handler runs with every tick signal.
        QCOMPARE(handlerCalls, int(order.count(QStringLiteral("timer"))));
        return;
    }
    QSKIP("the machine held the test up in the middle of every attempt");
}

void UnitsTest::timerZeroStops()
{
    QObject owner;
    QtTickTimer timer(&owner);
    QSignalSpy ticks(&timer, &QtTickTimer::tick);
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
    TransferSessionView view(rig.session, rig.monitor, rig.units(status, bar, box, {}), {}, [](const QString &) {});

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
    TransferSessionView view(rig.session, rig.monitor, rig.units(status, bar, box, {&browse, &connectButton}), {},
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

    // The problem stays on show at least 10 s, also when the next transfer
    // starts sooner and when a status is cleared; then the next status goes
    // back to the label's own colour and the problem stays readable in the
    // tooltip.
    rig.clock.advance(3000);
    Q_EMIT rig.session.statusCleared(TransferDirection::Receive);
    Q_EMIT rig.session.transferStarted(TransferDirection::Send, QStringLiteral("b.txt"));
    QCOMPARE(status.caption(), QStringLiteral("无法写入文件：a.txt"));
    rig.clock.advance(6999);
    QCOMPARE(status.caption(), QStringLiteral("无法写入文件：a.txt"));
    rig.clock.advance(1);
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

// A received file of 1000 KiB on virtual time: the caption starts with the
// percentage alone, adds the speed once there is one, the remaining time
// after two seconds, loses the speed when the transfer stalls, and a reset
// is not overwritten by the once-a-second update.  Speed and time count
// from the first progress (100 KiB at 0.2 s).
void UnitsTest::transferViewShowsSpeedAndRemainingTime()
{
    QWidget window;
    GroupBox box(QStringLiteral("分组框2"), &window, QRect(8, 272, 320, 32), QStringLiteral("进度"));
    ProgressBar bar(QStringLiteral("进度条1"), &box, QRect(16, 16, 304, 24));
    TransparentLabel status(QStringLiteral("透明标签2"), &window, QRect(16, 125, 318, 24), QString(), 0x00008000,
                            TransparentLabel::Style::WrappedCentredTop);
    SessionRig rig;
    TransferSessionView view(rig.session, rig.monitor, rig.units(status, bar, box, {}), {}, [](const QString &) {});
    const qint64 total = 1000 * 1024;
    const QString name = QStringLiteral("照片\\一个很长的文件名.jpg");
    const auto progress = [&](qint64 done) {
        Q_EMIT rig.session.progressChanged(
            TransferProgress{TransferDirection::Receive, name, done, total, int(done * 100 / total)});
    };

    Q_EMIT rig.session.transferStarted(TransferDirection::Receive, name);
    rig.clock.advance(200);
    progress(100 * 1024);
    QCOMPARE(box.caption(), QStringLiteral("10%")); // no speed yet

    rig.clock.advance(1000);
    progress(300 * 1024);
    QCOMPARE(box.caption(), QStringLiteral("30%  200 KB/s")); // too early for the remaining time

    rig.clock.advance(1000);
    progress(500 * 1024);
    QCOMPARE(box.caption(), QStringLiteral("50%  200 KB/s  剩余 0:03"));

    // Nothing more comes.  The once-a-second update (at 1.2 s, 2.2 s, ...)
    // shows the speed falling: at 5.2 s, 400 KiB in 5 s.  Once the last
    // 5 s have brought nothing, only the percentage is left.
    rig.clock.advance(3000);
    QCOMPARE(box.caption(), QStringLiteral("50%  80 KB/s  剩余 0:07"));
    rig.clock.advance(3000);
    QCOMPARE(box.caption(), QStringLiteral("50%"));

    Q_EMIT rig.session.progressReset(TransferDirection::Receive);
    QCOMPARE(box.caption(), QStringLiteral("进度"));
    rig.clock.advance(5000);
    QCOMPARE(box.caption(), QStringLiteral("进度"));
    QCOMPARE(rig.clock.pendingCount(), 0); // no update is kept going without a file

    // A file that comes on show part way (another receive that goes on
    // when the one on show ends): what it had done before does not count
    // as done in the last second.
    const qint64 big = 100 * 1024 * 1024;
    Q_EMIT rig.session.transferStarted(TransferDirection::Receive, QStringLiteral("b.bin"));
    Q_EMIT rig.session.progressChanged(
        TransferProgress{TransferDirection::Receive, QStringLiteral("b.bin"), 50 * 1024 * 1024, big, 50});
    rig.clock.advance(1000);
    Q_EMIT rig.session.progressChanged(
        TransferProgress{TransferDirection::Receive, QStringLiteral("b.bin"), 51 * 1024 * 1024, big, 51});
    QCOMPARE(box.caption(), QStringLiteral("51%  1.0 MB/s"));

    // A file going on from what a cut-off transfer left says so while it
    // moves.
    TransferProgress resumed{TransferDirection::Receive, QStringLiteral("b.bin"), 52 * 1024 * 1024, big, 52};
    resumed.resumed = true;
    Q_EMIT rig.session.progressChanged(resumed);
    QVERIFY2(box.caption().startsWith(QStringLiteral("续传 52%")), qPrintable(box.caption()));
}

void UnitsTest::transferViewTooltip_data()
{
    QTest::addColumn<bool>("problemFirst");
    QTest::newRow("no problem") << false;
    QTest::newRow("after a problem") << true;
}

// The tooltip tells about the moving file: its full name, bytes done of its
// size, speed and remaining time.  A problem stays in it until another file
// makes progress, also through the end of the file it came with; without a
// problem it is emptied with the status.
void UnitsTest::transferViewTooltip()
{
    QFETCH(bool, problemFirst);
    QWidget window;
    GroupBox box(QStringLiteral("分组框2"), &window, QRect(8, 272, 320, 32), QStringLiteral("进度"));
    ProgressBar bar(QStringLiteral("进度条1"), &box, QRect(16, 16, 304, 24));
    TransparentLabel status(QStringLiteral("透明标签2"), &window, QRect(16, 125, 318, 24), QString(), 0x00008000,
                            TransparentLabel::Style::WrappedCentredTop);
    SessionRig rig;
    TransferSessionView view(rig.session, rig.monitor, rig.units(status, bar, box, {}), {}, [](const QString &) {});
    const QString problem = QStringLiteral("无法写入文件：a.txt");

    if (problemFirst) {
        // A file that fails on its way: its progress and end leave the
        // problem where the user can still read it.
        Q_EMIT rig.session.transferStarted(TransferDirection::Receive, QStringLiteral("a.txt"));
        Q_EMIT rig.session.problem(problem);
        rig.clock.advance(1000);
        Q_EMIT rig.session.progressChanged(
            TransferProgress{TransferDirection::Receive, QStringLiteral("a.txt"), 50, 100, 50});
        rig.clock.advance(1000);
        QCOMPARE(status.toolTip(), problem);
        Q_EMIT rig.session.statusCleared(TransferDirection::Receive);
        Q_EMIT rig.session.progressReset(TransferDirection::Receive);
        QCOMPARE(status.toolTip(), problem);
    }

    const QString name = QStringLiteral("文件夹\\报告（最终版）.doc");
    const qint64 total = 4 * 1024 * 1024;
    Q_EMIT rig.session.transferStarted(TransferDirection::Send, name);
    QCOMPARE(status.toolTip(), problemFirst ? problem : QString());
    rig.clock.advance(100);
    Q_EMIT rig.session.progressChanged(TransferProgress{TransferDirection::Send, name, 512 * 1024, total, 12});
    QCOMPARE(status.toolTip(), name + QStringLiteral("\n524288 / 4194304 字节")); // no speed yet
    rig.clock.advance(2000);
    Q_EMIT rig.session.progressChanged(TransferProgress{TransferDirection::Send, name, 1536 * 1024, total, 37});
    const QStringList lines = status.toolTip().split(QLatin1Char('\n'));
    QCOMPARE(lines, (QStringList{name, QStringLiteral("1572864 / 4194304 字节"), QStringLiteral("速度 512 KB/s"),
                                 QStringLiteral("剩余 0:05")}));
    QCOMPARE(box.caption(), QStringLiteral("37%  512 KB/s  剩余 0:05"));

    // The run ends: no file's tooltip is left behind; a problem shown less
    // than 10 s ago stays on show, in the label and its tooltip.
    Q_EMIT rig.session.progressReset(TransferDirection::Send);
    Q_EMIT rig.session.statusCleared(TransferDirection::Send);
    QCOMPARE(status.toolTip(), problemFirst ? problem : QString());
    QCOMPARE(status.caption(), problemFirst ? problem : QString());
    QCOMPARE(view.lastProblem(), problemFirst ? problem : QString());
}

// A send run over the lane, 10 files of 500 KiB at 500 KiB/s on virtual
// time: the caption keeps the file's percentage and adds files done of
// files queued with the run's speed and remaining time; the tooltip adds
// them to the file's figures.  Files queued during the run show at once.
// Once the run is over, a file on the legacy wire is shown exactly as
// before.
void UnitsTest::transferViewShowsLaneRun()
{
    ViewRig v;
    GroupBox &box = v.box;
    TransparentLabel &status = v.status;
    SessionRig &rig = v.rig;
    const qint64 file = 500 * 1024;
    int queued = 10;
    qint64 runDone = 0;
    // The run moves on by bytes: a file that ends starts the next one.
    const auto advanceRun = [&](qint64 bytes) {
        rig.clock.advance(bytes * 1000 / file);
        const qint64 before = runDone / file;
        runDone += bytes;
        const int filesDone = int(runDone / file);
        const QString name = QStringLiteral("相册\\%1.jpg").arg(filesDone);
        if (filesDone != before || runDone == bytes)
            Q_EMIT rig.session.transferStarted(TransferDirection::Send, name);
        TransferProgress progress{TransferDirection::Send, name, runDone % file, file, int(runDone % file * 100 / file)};
        progress.runFilesDone = filesDone;
        progress.runFilesQueued = queued;
        progress.runBytesDone = runDone;
        progress.runBytesTotal = queued * file;
        Q_EMIT rig.session.progressChanged(progress);
    };

    advanceRun(0);
    QCOMPARE(box.caption(), QStringLiteral("0%  0/10 个文件"));
    for (int step = 0; step < 25; ++step)
        advanceRun(file / 10); // 2.5 s
    QCOMPARE(box.caption(), QStringLiteral("50%  2/10 个文件  500 KB/s  剩余 0:08"));
    QCOMPARE(status.toolTip().split(QLatin1Char('\n')),
             (QStringList{QStringLiteral("相册\\2.jpg"), QStringLiteral("256000 / 512000 字节"),
                          QStringLiteral("速度 500 KB/s"), QStringLiteral("已完成 2 / 10 个文件"), QStringLiteral("全部剩余 0:08")}));

    queued = 20;
    advanceRun(file / 10);
    QCOMPARE(box.caption(), QStringLiteral("60%  2/20 个文件  500 KB/s  剩余 0:18"));
    // A stall shows in the run's figures too.
    rig.clock.advance(6000);
    QCOMPARE(box.caption(), QStringLiteral("60%  2/20 个文件"));

    Q_EMIT rig.session.progressReset(TransferDirection::Send);
    Q_EMIT rig.session.statusCleared(TransferDirection::Send);
    QCOMPARE(box.caption(), QStringLiteral("进度"));

    // The legacy wire: its file alone, as it always was.
    const QString name = QStringLiteral("b.jpg");
    Q_EMIT rig.session.transferStarted(TransferDirection::Send, name);
    Q_EMIT rig.session.progressChanged(TransferProgress{TransferDirection::Send, name, 0, file, 0});
    rig.clock.advance(2000);
    Q_EMIT rig.session.progressChanged(TransferProgress{TransferDirection::Send, name, file * 2 / 5, file, 40});
    QCOMPARE(box.caption(), QStringLiteral("40%  100 KB/s  剩余 0:03"));
    QCOMPARE(status.toolTip().split(QLatin1Char('\n')).size(), 4);
}

// A notice (a drop's folders not kept) stays on show as a problem does,
// before the transfer caption, but in the label's own colour, and is no
// problem.
void UnitsTest::transferViewShowsNotice()
{
    ViewRig v;
    TransparentLabel &status = v.status;
    SessionRig &rig = v.rig;
    const QString notice = QStringLiteral("文件夹未保留：文件夹中的文件以各自的文件名发送，重名的加了编号");

    Q_EMIT rig.session.notice(notice);
    Q_EMIT rig.session.transferStarted(TransferDirection::Send, QStringLiteral("b (2).jpg"));
    QCOMPARE(status.caption(), notice);
    QCOMPARE(status.textColor(), quint32(0x00008000));
    QCOMPARE(v.box.toolTip(), notice);
    QVERIFY(v.view.lastProblem().isEmpty());
    rig.clock.advance(TransferSessionView::ProblemShownMs);
    QCOMPARE(status.caption(), QStringLiteral("正在发送文件：\r\nb (2).jpg"));
}

// The captions the view writes go through the translator of its own
// context, so the English translation applies to them.
void UnitsTest::transferViewCaptionsTranslate()
{
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/translations/zelvo_en.qm")));
    QVERIFY(QCoreApplication::installTranslator(&english));
    const auto removeTranslator = qScopeGuard([&] { QCoreApplication::removeTranslator(&english); });

    QWidget window;
    GroupBox box(QStringLiteral("分组框2"), &window, QRect(8, 272, 320, 32), QStringLiteral("进度"));
    ProgressBar bar(QStringLiteral("进度条1"), &box, QRect(16, 16, 304, 24));
    TransparentLabel status(QStringLiteral("透明标签2"), &window, QRect(16, 125, 318, 24), QString(), 0x00008000,
                            TransparentLabel::Style::WrappedCentredTop);
    SessionRig rig;
    TransferSessionView view(rig.session, rig.monitor, rig.units(status, bar, box, {}), {}, [](const QString &) {});

    Q_EMIT rig.session.transferStarted(TransferDirection::Send, QStringLiteral("a.txt"));
    QCOMPARE(status.caption(), QStringLiteral("Sending:\r\na.txt"));
    Q_EMIT rig.session.transferStarted(TransferDirection::Receive, QStringLiteral("b.txt"));
    QCOMPARE(status.caption(), QStringLiteral("Receiving:\r\nb.txt"));
    Q_EMIT rig.session.progressReset(TransferDirection::Receive);
    QCOMPARE(box.caption(), QStringLiteral("Progress"));
}

void UnitsTest::sendQueueKeepsListsInStep()
{
    QWidget window;
    ListBox names(QStringLiteral("列表框1"), &window, QRect(8, 312, 320, 208), 0x00FF8800, false);
    GroupBox box(QStringLiteral("分组框2"), &window, QRect(8, 272, 320, 32), QStringLiteral("进度"));
    ProgressBar bar(QStringLiteral("进度条1"), &box, QRect(16, 16, 304, 24));
    TransparentLabel status(QStringLiteral("透明标签2"), &window, QRect(16, 125, 318, 24), QString(), 0x00008000);
    SessionRig rig;
    auto units = rig.units(status, bar, box, {});
    units.nameList = &names;
    TransferSessionView view(rig.session, rig.monitor, units, {}, [](const QString &) {});
    SendQueueModel &queue = rig.session.queue();

    queue.append({.name = QStringLiteral("报告.doc"), .path = QStringLiteral("/home/u/报告.doc")});
    queue.append({.name = QStringLiteral("照片\\a.jpg"), .path = QStringLiteral("/home/u/照片/a.jpg")});
    QCOMPARE(queue.count(), 2);
    queue.removeHead();
    QCOMPARE(queue.count(), 1);
    QCOMPARE(queue.name(0), QStringLiteral("照片\\a.jpg"));
    QCOMPARE(queue.path(0), QStringLiteral("/home/u/照片/a.jpg"));
    QCOMPARE(test::listRows(&names), QStringList{QStringLiteral("照片\\a.jpg")});
    // An entry leaves from the middle (a file confirmed while an earlier
    // one is still awaited): the list loses that row only.
    queue.append({.name = QStringLiteral("b.txt"), .path = QStringLiteral("/home/u/b.txt")});
    queue.append({.name = QStringLiteral("c.txt"), .path = QStringLiteral("/home/u/c.txt")});
    queue.removeAt(1);
    queue.removeAt(5); // out of range: nothing happens
    QCOMPARE(queue.count(), 2);
    QCOMPARE(test::listRows(&names), (QStringList{QStringLiteral("照片\\a.jpg"), QStringLiteral("c.txt")}));
    queue.removeHead();
    queue.removeHead();
    queue.removeHead(); // empty queue: nothing happens
    QCOMPARE(queue.count(), 0);
    QCOMPARE(test::listRows(&names), QStringList());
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
// A tooltip that carries a peer's text shows it as written: markup as its
// characters, an escape sequence as a visible code, line breaks kept.
void UnitsTest::toolTipsShowPlainText()
{
    QWidget window;
    window.resize(400, 400);
    TransparentLabel label(QStringLiteral("透明标签2"), &window, QRect(16, 16, 300, 24), QStringLiteral("x"));
    GroupBox box(QStringLiteral("分组框2"), &window, QRect(16, 80, 300, 40), QStringLiteral("进度"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString peerText = QStringLiteral("<img src=\"x\"><b>报告</b> &amp; a\x1b]0;t\x07.doc\n第二行");
    for (QWidget *unit : {static_cast<QWidget *>(&label), static_cast<QWidget *>(&box)}) {
        unit->setToolTip(peerText);
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), unit->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(unit, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText(),
                 QStringLiteral("<img src=\"x\"><b>报告</b> &amp; a\\x1b]0;t\\x07.doc\n第二行"));
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
    }
}

#include "tst_ui_units.moc"
