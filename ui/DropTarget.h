#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QMimeData;
class QWidget;

namespace zelvo::ui {

// Takes files dropped on a window (as URLs from the file manager) and
// reports each drop once with one text: the single local path, or every
// path followed by CR LF when several items were dropped, in drop order.
class DropTarget : public QObject {
    Q_OBJECT
public:
    explicit DropTarget(const QString &layoutName, QObject *parent = nullptr);

    // Registers the window as the drop area.
    void registerWindow(QWidget *window);
    void setAcceptFiles(bool accept);
    bool acceptsFiles() const { return m_accept; }

    // Builds the drop text from local paths (used by the event filter).
    static QString dropText(const QStringList &localPaths);
    // The local paths a drag carries, in drop order; other URLs are left out.
    static QStringList localPaths(const QMimeData *data);

Q_SIGNALS:
    // Emitted from the event loop right after the drop has been accepted,
    // so a handler that opens a message box does not hold up the drag
    // source.
    void filesDropped(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    bool m_accept = false;
};

} // namespace zelvo::ui
