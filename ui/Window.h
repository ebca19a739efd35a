#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QEventLoop;

namespace zelvo::ui {

// A top-level window created from its layout: exact outer size, centred on
// the screen, the program icon, Esc closes it as the close button does.
class Window : public QWidget {
    Q_OBJECT
public:
    enum class Frame {
        FixedWithClose,         // fixed border, system menu and close button
        FixedWithMinimiseClose, // fixed border, minimise and close buttons
        None                    // frameless
    };

    Window(const QString &layoutName, int outerWidth, int outerHeight, Frame frame,
           const QString &backgroundResource = QString(), QWidget *parent = nullptr);

    // Sets the outer height (frame and title bar included); width is kept.
    void setOuterHeight(int outerHeight);
    int outerHeight() const;
    QSize outerSize() const;

    // Shows the window modally (no owner) and returns when it has closed.
    // Events of timers and sockets go on being handled meanwhile.
    void runModal();

Q_SIGNALS:
    // Emitted once when the window closes (close button, Esc or close()),
    // before it goes away: the "about to be destroyed" handler.
    void closing();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    // Sizes the client area so that frame plus client area give the outer
    // size; the frame's extent is only known once the window is shown.
    void fitOuterSize();
    void centreOnScreen();

    QPixmap m_background;
    QPixmap m_scaled;
    int m_outerWidth;
    int m_outerHeight;
    bool m_closingEmitted = false;
    bool m_centred = false;
    QPointer<QEventLoop> m_modalLoop;
};

} // namespace zelvo::ui
