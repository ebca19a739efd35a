#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QMimeData;
class QWidget;

namespace zelvo::ui {

// Takes files dropped on a window (as URLs from the file manager) and
// reports each drop once with its local paths in drop order.  The paths stay
// a list all the way to the queue: a Linux file name may hold any character
// but "/" and NUL, line ends included.
class DropTarget : public QObject {
    Q_OBJECT
public:
    explicit DropTarget(const QString &layoutName, QObject *parent = nullptr);

    // Registers the window as the drop area.
    void registerWindow(QWidget *window);
    void setAcceptFiles(bool accept);
    bool acceptsFiles() const { return m_accept; }

    // The local paths a drag carries, in drop order; other URLs are left out.
    static QStringList localPaths(const QMimeData *data);

Q_SIGNALS:
    // Emitted from the event loop right after the drop has been accepted,
    // so a handler that opens a message box does not hold up the drag
    // source.
    void filesDropped(const QStringList &paths);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    bool m_accept = false;
};

} // namespace zelvo::ui
