/*
 * Builds fixed-size top-level windows whose given size is the outer size, frame included. The
 * constructor makes the client area the outer size. Once the window is shown, fitOuterSize
 * subtracts the frame's extent, measured from frameGeometry, and it runs again on the next
 * event-loop turn and on each move, because the frame is only known after mapping. runModal spins
 * a local event loop that a non-spontaneous hide or the window's destruction quits. closeEvent
 * emits closing once per showing.
 */
#include "Window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace zelvo::ui {

namespace {

// Frame::None, and any value outside the enum, falls through to a frameless window.
Qt::WindowFlags flagsFor(Window::Frame frame)
{
    switch (frame) {
    case Window::Frame::FixedWithClose:
        return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint;
    case Window::Frame::FixedWithMinimiseClose:
        return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    case Window::Frame::None:
        break;
    }
    return Qt::Window | Qt::FramelessWindowHint;
}

const QString kProgramIcon = QStringLiteral(":/assets/icon.png");

} // namespace

Window::Window(const QString &layoutName, int outerWidth, int outerHeight, Frame frame,
               const QString &backgroundResource, QWidget *parent)
    : QWidget(parent, flagsFor(frame))
    , m_outerWidth(outerWidth)
    , m_outerHeight(outerHeight)
{
    setObjectName(layoutName);
    if (QFile::exists(kProgramIcon))
        setWindowIcon(QIcon(kProgramIcon));
    if (!backgroundResource.isEmpty())
        m_background.load(backgroundResource);
    // Until a frame is known the outer size is the client size.
    setFixedSize(qMax(0, outerWidth), qMax(0, outerHeight));
}

void Window::setOuterHeight(int outerHeight)
{
    m_outerHeight = outerHeight;
    fitOuterSize();
}

int Window::outerHeight() const
{
    return m_outerHeight;
}

QSize Window::outerSize() const
{
    return QSize(m_outerWidth, m_outerHeight);
}

void Window::fitOuterSize()
{
    // While the window is hidden the extra is zero, so the client size equals the outer size.
    const QSize frameExtra = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    const QSize client(qMax(0, m_outerWidth - frameExtra.width()), qMax(0, m_outerHeight - frameExtra.height()));
    // Once fitted, size and both limits match, so the repeated calls from moveEvent and the timer
    // set nothing.
    if (size() != client || minimumSize() != client || maximumSize() != client)
        setFixedSize(client);
}

void Window::centreOnScreen()
{
    QScreen *scr = screen();
    if (!scr)
        return;
    const QRect area = scr->availableGeometry();
    // move() places the outer frame's corner, so centre the outer size.
    move(area.x() + (area.width() - m_outerWidth) / 2, area.y() + (area.height() - m_outerHeight) / 2);
}

void Window::runModal()
{
    QEventLoop loop;
    m_modalLoop = &loop;
    setWindowModality(Qt::ApplicationModal);
    // The window may be destroyed during show() or exec(); destroyed quits the loop, and self
    // tells whether members can still be touched.
    QPointer<Window> self(this);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    show();
    // If show() left the window hidden, nothing would quit the loop, so it is not entered.
    if (self && isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (self)
        m_modalLoop = nullptr;
}

void Window::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Window::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // A handler that ignores the event keeps the window open and emits nothing; the flag is reset
    // in showEvent, so each showing emits closing at most once.
    if (event->isAccepted() && !m_closingEmitted) {
        m_closingEmitted = true;
        Q_EMIT closing();
    }
}

void Window::paintEvent(QPaintEvent *event)
{
    if (m_background.isNull())
        return;
    // The picture is stretched over the whole client area; keep the scaled
    // copy so repainting a label does not rescale the full picture.
    if (m_scaled.size() != size())
        m_scaled = m_background.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(this);
    // Only the exposed rectangle is copied from the cached scaled picture.
    painter.drawPixmap(event->rect(), m_scaled, event->rect());
}

void Window::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, not from show(), so they neither centre
    // the window nor reset the closing flag.
    if (event->spontaneous())
        return;
    m_closingEmitted = false;
    // Centred on the first show only, so a window shown again keeps where it was moved.
    if (!m_centred) {
        m_centred = true;
        centreOnScreen();
    }
    fitOuterSize();
    // A window manager reports its frame only after mapping the window.
    QTimer::singleShot(0, this, &Window::fitOuterSize);
}

void Window::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide from the window system does not end runModal; hide() and close() do.
    if (!event->spontaneous() && m_modalLoop)
        m_modalLoop->quit();
}

void Window::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (isVisible())
        fitOuterSize();
}

} // namespace zelvo::ui
