// Windows: outer size, centring, Esc, the closing signal, modal runs, the
// picture and About windows, and files dropped on a window.
#include <QApplication>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "AboutWindow.h"
#include "PictureWindow.h"
#include "QtTickTimer.h"
#include "Units.h"

using namespace zelvo::ui;

// Lets QTest::addColumn and QFETCH carry the frame enum through QVariant.
Q_DECLARE_METATYPE(zelvo::ui::Window::Frame)

class WindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void outerSizeAndPlace_data();
    void outerSizeAndPlace();
    void escClosesAndClosingComesOnce();
    void runModalKeepsTimersRunning();
    void escClosesOnlyTheModalWindow();
    void pictureWindowClosesOnPress();
    void aboutWindowHotSpots();
    void dropOnWindow_data();
    void dropOnWindow();
};

// Each row pairs a frame style with the outer size asked for, frame included.
void WindowsTest::outerSizeAndPlace_data()
{
    QTest::addColumn<Window::Frame>("frame");
    QTest::addColumn<QSize>("outer");

    QTest::newRow("client main window") << Window::Frame::FixedWithClose << QSize(339, 289);
    QTest::newRow("server main window") << Window::Frame::FixedWithMinimiseClose << QSize(340, 327);
    QTest::newRow("About window, larger than the screen") << Window::Frame::None << QSize(928, 544);
}

// The requested size is the whole outer rectangle, so frameGeometry must match it whatever
// decoration the style adds. The window icon comes from the picture path passed in.
void WindowsTest::outerSizeAndPlace()
{
    QFETCH(Window::Frame, frame);
    QFETCH(QSize, outer);

    Window window(QStringLiteral("窗口"), outer.width(), outer.height(), frame, QStringLiteral(":/assets/picture1.jpg"));
    QCOMPARE(window.objectName(), QStringLiteral("窗口"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.frameGeometry().size(), outer);
    QCOMPARE(window.outerSize(), outer);
    QCOMPARE(window.minimumSize(), window.maximumSize()); // not resizable
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint),
             frame == Window::Frame::FixedWithMinimiseClose);
    QCOMPARE(window.windowFlags().testFlag(Qt::FramelessWindowHint), frame == Window::Frame::None);
    QVERIFY(!window.windowIcon().isNull());

    // QRect::center rounds, so a spare pixel that cannot be split evenly leaves up to 1 pixel of
    // offset.
    const QPoint screenCentre = window.screen()->availableGeometry().center();
    const QPoint offset = window.frameGeometry().center() - screenCentre;
    QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
             qPrintable(QStringLiteral("off centre by %1,%2").arg(offset.x()).arg(offset.y())));

    // Expanding keeps the width and the left edge.
    const int left = window.frameGeometry().left();
    // Geometry changes pass through the window system, so the size is waited for with
    // QTRY_COMPARE, while outerHeight reports the new value at once.
    window.setOuterHeight(550);
    QCOMPARE(window.outerHeight(), 550);
    QTRY_COMPARE(window.frameGeometry().size(), QSize(outer.width(), 550));
    QCOMPARE(window.frameGeometry().left(), left);
    // Shrinking goes through the same path back to a smaller height.
    window.setOuterHeight(294);
    QTRY_COMPARE(window.frameGeometry().size(), QSize(outer.width(), 294));
}

// Esc pressed in a focused edit box closes the window the way the close
// button does, and the settings handler runs exactly once however many
// close requests follow.
void WindowsTest::escClosesAndClosingComesOnce()
{
    Window window(QStringLiteral("主窗口"), 339, 289, Window::Frame::FixedWithClose);
    EditBox address(QStringLiteral("编辑框3"), &window, QRect(8, 5, 240, 32), QStringLiteral("服务器地址"), 0x00606060);
    QString textWhenClosing;
    // Connected before the spy, the lambda reads the edit box when closing fires, which shows the
    // child units still exist at that point.
    connect(&window, &Window::closing, this, [&] { textWhenClosing = address.text(); });
    QSignalSpy closing(&window, &Window::closing);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    address.setFocus();

    // Only Escape closes; Enter leaves the window shown.
    QTest::keyClick(&address, Qt::Key_Enter); // Enter does nothing special
    QVERIFY(window.isVisible());
    QTest::keyClick(&address, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
    QCOMPARE(closing.count(), 1);
    QCOMPARE(textWhenClosing, QStringLiteral("服务器地址")); // units still there

    // Both the widget close and the native window close after hiding must not emit closing again.
    window.close();
    window.windowHandle()->close();
    QCOMPARE(closing.count(), 1);
}

void WindowsTest::runModalKeepsTimersRunning()
{
    // The main window must stay shown after the modal run ends.
    Window main(QStringLiteral("主窗口"), 339, 289, Window::Frame::FixedWithClose);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    Window modal(QStringLiteral("关于窗口"), 300, 200, Window::Frame::None);
    QObject owner;
    // The timer belongs to a separate owner, so it is not tied to either window.
    zelvo::QtTickTimer timer(&owner);
    int ticks = 0;
    bool wasModal = false;
    // On the third tick the handler records whether the modal window is the active modal widget,
    // then closes it, which ends runModal.
    timer.setTickHandler([&] {
        if (++ticks == 3) {
            wasModal = QApplication::activeModalWidget() == &modal;
            modal.close();
        }
    });
    timer.setInterval(10);
    // Parented to the modal window, so the safety close goes away with it.
    QTimer::singleShot(10000, &modal, &QWidget::close); // never hang the suite

    // Blocks until the window closes; ticks arriving meanwhile show that timers run inside the
    // modal loop.
    modal.runModal();
    QCOMPARE(ticks, 3);
    QVERIFY(wasModal);
    QVERIFY(!modal.isVisible());
    QVERIFY(main.isVisible());
}

void WindowsTest::escClosesOnlyTheModalWindow()
{
    Window main(QStringLiteral("主窗口"), 339, 289, Window::Frame::FixedWithClose);
    QSignalSpy mainClosing(&main, &Window::closing);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    AboutWindow about(928, 544, QStringLiteral(":/assets/picture3.jpg"), QRect(16, 488, 160, 48),
                      QRect(776, 472, 144, 56), QStringLiteral("https://example.org/"));
    QSignalSpy aboutClosing(&about, &Window::closing);
    // A zero-delay single shot delivers Escape only once the modal loop is running, since runModal
    // does not return before then.
    QTimer::singleShot(0, &about, [&] { QTest::keyClick(&about, Qt::Key_Escape); });
    QTimer::singleShot(10000, &about, &QWidget::close);
    about.runModal();

    QCOMPARE(aboutClosing.count(), 1);
    QVERIFY(main.isVisible());
    // Escape reaches only the modal window, so the main window stays shown and silent.
    QCOMPARE(mainClosing.count(), 0);
}

void WindowsTest::pictureWindowClosesOnPress()
{
    // The picture box, 976 by 544, reaches past the 973 by 540 outer size.
    PictureWindow window(973, 540, QSize(976, 544), QStringLiteral(":/assets/picture2.jpg"));
    QCOMPARE(window.pictureBox()->objectName(), QStringLiteral("图片框1"));
    QCOMPARE(window.pictureBox()->geometry(), QRect(0, 0, 976, 544));
    QVERIFY(!window.pictureBox()->pixmap().isNull());
    // Closing this window does not end the application.
    QVERIFY(!window.testAttribute(Qt::WA_QuitOnClose));

    QTimer::singleShot(0, &window, [&] {
        // The far corner of the visible part: the box reaches beyond it.
        QTest::mousePress(window.pictureBox(), Qt::LeftButton, {}, QPoint(970, 535));
    });
    QTimer::singleShot(10000, &window, &QWidget::close);
    // The queued press closes the window and so ends the modal run.
    window.runModal();
    QVERIFY(!window.isVisible());
    // The oversized box does not grow the window.
    QCOMPARE(window.frameGeometry().size(), QSize(973, 540));
}

void WindowsTest::aboutWindowHotSpots()
{
    const QString url = QStringLiteral("https://example.org/zelvo");
    AboutWindow about(893, 523, QStringLiteral(":/assets/picture3.jpg"), QRect(8, 472, 184, 48),
                      QRect(728, 456, 160, 56), url);
    QStringList opened;
    // The opener replaces opening the address, so the test collects what would be opened.
    about.setWebOpener([&](const QString &u) { opened << u; });
    QSignalSpy closing(&about, &Window::closing);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));

    QCOMPARE(about.creditSpot()->objectName(), QStringLiteral("透明标签2"));
    QCOMPARE(about.closeSpot()->objectName(), QStringLiteral("透明标签1"));
    QCOMPARE(about.creditSpot()->geometry(), QRect(8, 472, 184, 48));

    // A press on the credit spot opens the address once and leaves the window shown.
    QTest::mousePress(about.creditSpot(), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(opened, QStringList { url });
    QVERIFY(about.isVisible());

    // A press on the close spot hides the window and emits closing once, without opening anything
    // more.
    QTest::mousePress(about.closeSpot(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(!about.isVisible());
    QCOMPARE(closing.count(), 1);
    QCOMPARE(opened.size(), 1);
}

// Columns: whether files are accepted, the URLs dragged, whether enter, move and drop are taken,
// and the paths expected in the signal.
void WindowsTest::dropOnWindow_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QStringList>("paths");

    const QUrl report = QUrl::fromLocalFile(QStringLiteral("/tmp/数据/报告.doc"));
    const QUrl spaced = QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"));
    // A trailing slash on a folder is dropped from the path.
    const QUrl folder(QStringLiteral("file:///tmp/%E7%85%A7%E7%89%87/")); // "照片/"
    const QUrl lineEnd = QUrl::fromLocalFile(QStringLiteral("/tmp/a\r\nb.txt"));
    const QUrl web(QStringLiteral("https://example.org/a.txt"));

    QTest::newRow("one file: the path unchanged") << true << QList<QUrl> { report } << true
                                                  << QStringList { QStringLiteral("/tmp/数据/报告.doc") };
    QTest::newRow("several items in drop order")
        << true << QList<QUrl> { spaced, folder, report } << true
        << QStringList { QStringLiteral("/tmp/a b.txt"), QStringLiteral("/tmp/照片"), QStringLiteral("/tmp/数据/报告.doc") };
    // Joining the text form with newlines would split this name, so the single expected path shows
    // the paths come from the URLs.
    QTest::newRow("a name holding CR LF stays one path")
        << true << QList<QUrl> { lineEnd, spaced } << true
        << QStringList { QStringLiteral("/tmp/a\r\nb.txt"), QStringLiteral("/tmp/a b.txt") };
    // Web addresses are skipped; with nothing local left, the drag is not taken.
    QTest::newRow("web address only") << true << QList<QUrl> { web } << false << QStringList();
    QTest::newRow("web address beside a file") << true << QList<QUrl> { web, spaced } << true
                                               << QStringList { QStringLiteral("/tmp/a b.txt") };
    // With files not accepted, even a local file is refused.
    QTest::newRow("files not accepted yet") << false << QList<QUrl> { report } << false << QStringList();
}

// The drag comes in over an edit box of the window: the drop still belongs
// to the window's drop target, and it is reported once.
void WindowsTest::dropOnWindow()
{
    QFETCH(bool, accept);
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, taken);
    QFETCH(QStringList, paths);

    Window window(QStringLiteral("主窗口"), 339, 289, Window::Frame::FixedWithClose);
    // An editable box would take text drops of its own.
    EditBox box(QStringLiteral("编辑框3"), &window, QRect(8, 15, 248, 24), QString(), 0x00606060);
    DropTarget target(QStringLiteral("拖放对象1"));
    // The drop target must be registered before the window is shown so that it receives the
    // window's drag events.
    target.registerWindow(&window);
    target.setAcceptFiles(accept);
    QSignalSpy dropped(&target, &DropTarget::filesDropped);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // File managers offer the URLs as plain text as well.
    QMimeData data;
    data.setUrls(urls);
    QStringList asText;
    for (const QUrl &url : urls)
        asText << url.toString();
    data.setText(asText.join(QLatin1Char('\n')));
    const QPoint overBox(20, 25);
    QDragEnterEvent enter(overBox, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Events go to the native window handle at a point over the edit box, not to the box itself.
    QApplication::sendEvent(window.windowHandle(), &enter);
    QCOMPARE(enter.isAccepted(), taken);
    QDragMoveEvent move(overBox + QPoint(3, 0), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &move);
    QCOMPARE(move.isAccepted(), taken);
    QDropEvent drop(overBox + QPoint(3, 0), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &drop);
    QCOMPARE(drop.isAccepted(), taken);

    if (taken) {
        // The signal may arrive later, so it is waited for up to 2 seconds.
        QVERIFY(dropped.count() == 1 || dropped.wait(2000));
        QCOMPARE(dropped.first().first().toStringList(), paths);
    }
    // Running pending events lets any second emission show before the count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(dropped.count(), taken ? 1 : 0);
    QCOMPARE(box.text(), QString()); // the box itself took nothing
}

QTEST_MAIN(WindowsTest)
#include "tst_ui_windows.moc"
