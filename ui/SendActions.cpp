#include "SendActions.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "DropTarget.h"
#include "Platform.h"
#include "TransferSessionView.h"

namespace zelvo::ui {

namespace {

const QString GnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");

// A folder may be named "dir/": keep its name as its last component, as a
// drop does.
QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QAction *newAction(const QString &name, const QString &text, QObject *parent)
{
    auto *action = new QAction(text, parent);
    action->setObjectName(name);
    return action;
}

} // namespace

SendActions::SendActions(QWidget *window, TransferSessionView &view, std::function<QString()> saveDirectory,
                         Desktop desktop)
    : QObject(window),
      m_window(window),
      m_view(view),
      m_saveDirectory(std::move(saveDirectory)),
      m_desktop(std::move(desktop))
{
    setObjectName(QStringLiteral("sendActions"));
    m_sendFiles = newAction(QStringLiteral("sendFiles"), tr("发送文件…"), this);
    m_sendFiles->setShortcuts(QKeySequence::Open);
    m_sendFolder = newAction(QStringLiteral("sendFolder"), tr("发送文件夹…"), this);
    m_paste = newAction(QStringLiteral("pasteFiles"), tr("粘贴发送"), this);
    m_paste->setShortcuts(QKeySequence::Paste);
    m_openSaveDirectory = newAction(QStringLiteral("openSaveDirectory"), tr("打开保存目录"), this);
    for (QAction *action : {m_sendFiles, m_paste})
        action->setShortcutVisibleInContextMenu(true);
    connect(m_sendFiles, &QAction::triggered, this, &SendActions::sendFiles);
    connect(m_sendFolder, &QAction::triggered, this, &SendActions::sendFolder);
    connect(m_paste, &QAction::triggered, this, &SendActions::pasteFiles);
    connect(m_openSaveDirectory, &QAction::triggered, this, &SendActions::openSaveDirectory);

    m_menu = new QMenu(window);
    m_menu->setObjectName(QStringLiteral("sendMenu"));
    m_menu->addAction(m_sendFiles);
    m_menu->addAction(m_sendFolder);
    m_menu->addAction(m_paste);
    m_menu->addSeparator();
    m_menu->addAction(m_openSaveDirectory);
    // The paste entry is greyed while the clipboard holds no files; the
    // shortcut stays usable (it does nothing then), since the clipboard
    // is read only when the menu opens.
    connect(m_menu, &QMenu::aboutToHide, this, [this] { m_paste->setEnabled(true); });

    // The shortcuts work wherever the focus is in the window.
    window->addAction(m_sendFiles);
    window->addAction(m_paste);
    window->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(window, &QWidget::customContextMenuRequested, this, &SendActions::showMenu);
    // An edit box takes Ctrl+V for itself; while files are on the clipboard
    // it sends them instead of pasting their names.
    const QList<QLineEdit *> boxes = window->findChildren<QLineEdit *>();
    for (QLineEdit *box : boxes)
        box->installEventFilter(this);
}

void SendActions::showMenu(const QPoint &pos)
{
    if (!m_window)
        return;
    m_paste->setEnabled(!clipboardPaths(QGuiApplication::clipboard()->mimeData()).isEmpty());
    m_menu->popup(m_window->mapToGlobal(pos));
}

void SendActions::sendFiles()
{
    QStringList paths;
    const QStringList chosen = m_desktop.chooseFiles(m_window, tr("选择要发送的文件"));
    for (const QString &path : chosen) {
        if (!path.isEmpty())
            paths.append(path);
    }
    offer(paths);
}

void SendActions::sendFolder()
{
    const QString folder = withoutTrailingSlashes(m_desktop.chooseFolder(m_window, tr("选择要发送的文件夹")));
    if (!folder.isEmpty())
        offer({folder});
}

void SendActions::pasteFiles()
{
    offer(clipboardPaths(QGuiApplication::clipboard()->mimeData()));
}

void SendActions::openSaveDirectory()
{
    const QString folder = m_saveDirectory();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        m_desktop.messageBox(tr("保存目录不存在：%1").arg(folder));
        return;
    }
    if (!m_desktop.openFolder(folder))
        m_desktop.messageBox(tr("无法打开保存目录：%1").arg(folder));
}

void SendActions::offer(const QStringList &paths)
{
    // The way a drop of the same items takes.
    if (!paths.isEmpty())
        m_view.offer(paths);
}

QStringList SendActions::clipboardPaths(const QMimeData *data)
{
    if (!data)
        return {};
    QStringList paths = DropTarget::localPaths(data);
    if (!paths.isEmpty() || !data->hasFormat(GnomeCopiedFiles))
        return paths;
    // "copy" or "cut" on the first line, then one URL a line.
    const QList<QByteArray> lines = data->data(GnomeCopiedFiles).split('\n');
    for (const QByteArray &line : lines) {
        const QUrl url = QUrl::fromEncoded(line.trimmed(), QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            continue;
        const QString path = withoutTrailingSlashes(url.toLocalFile());
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

bool SendActions::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste)) {
        const QStringList paths = clipboardPaths(QGuiApplication::clipboard()->mimeData());
        if (!paths.isEmpty()) {
            offer(paths);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zelvo::ui
