#include "ServerWindow.h"

#include <QHostAddress>
#include <QPointer>
#include <QRegion>

#include "AboutWindow.h"
#include "AddressFilter.h"
#include "Connection.h"
#include "DesktopFeedback.h"
#include "IniFile.h"
#include "PictureWindow.h"
#include "Platform.h"
#include "QtClock.h"
#include "SendActions.h"
#include "TcpServerUnit.h"
#include "TransferSession.h"
#include "TransferSessionView.h"
#include "TransparentLabel.h"
#include "Units.h"

namespace zelvo {

namespace {

constexpr quint32 Black = 0x00000000;
constexpr quint32 StatusBlue = 0x00FF0000;
constexpr quint32 StatusGreen = 0x00008000;
constexpr quint32 StatusRed = 0x000000FF;
constexpr quint32 TransferGreen = 0x00008000;
constexpr quint32 HintViolet = 0x00FF0090;
constexpr quint32 CaptionOrange = 0x00FF8800;
constexpr quint32 Cyan = 0x00FFFF00;
constexpr quint32 Yellow = 0x0000FFFF;
constexpr quint32 White = 0x00FFFFFF;

const QString SettingsFileName = QStringLiteral("共享路径.ini");
const QString SettingsSection = QStringLiteral("2");
const QString SettingsKey = QStringLiteral("2");
const QString MakerWebPage = QStringLiteral("https://zelvo.example/transfer");
const char *const ReceiveCutOff = QT_TRANSLATE_NOOP("zelvo::ServerWindow", "连接已断开，未收完的文件已丢弃：");
// The main window's title; the picture windows carry it too.
const char *const WindowTitle = QT_TRANSLATE_NOOP("zelvo::ServerWindow", "Zelvo传输服务端");
// The pictures carry text, so each language has its own: the translation
// names the picture in its language.
const char *const StartupPicture = QT_TRANSLATE_NOOP("zelvo::ServerWindow", ":/assets/picture2.jpg");
const char *const AboutPicture = QT_TRANSLATE_NOOP("zelvo::ServerWindow", ":/assets/picture3.jpg");

} // namespace

ServerWindow::ServerWindow(ServerOptions options, QWidget *parent)
    : ui::Window(QStringLiteral("窗口1"), DesignWidth, DesignHeight, Frame::FixedWithMinimiseClose,
                 QStringLiteral(":/assets/picture1.jpg"), parent),
      m_options(std::move(options))
{
    buildUnits();
    wireTransfer();
    wireDesktop();

    // 服务器1 listens from the moment the window exists, also while the
    // start-up picture is still shown.
    connect(m_server, &TcpServerUnit::connectionEntered, this, &ServerWindow::onServerClientEntered);
    connect(m_server, &TcpServerUnit::connectionLeft, this, &ServerWindow::onServerClientLeft);
    // 服务器1: data arrived, from whichever client sent it.
    connect(m_server, &TcpServerUnit::connectionArrived, this,
            [this](Connection *client, const QByteArray &arrival) { m_session->handleArrival(client, arrival); });
    if (!m_options.listenAddress.isEmpty())
        m_server->setListenAddress(QHostAddress(m_options.listenAddress));
    AddressFilter allowed;
    for (const QString &network : std::as_const(m_options.allowedNetworks))
        allowed.add(network);
    m_server->setAllowedPeers(allowed);
    if (!m_server->listen())
        showPortTaken();

    connect(this, &ui::Window::closing, this, &ServerWindow::onWindowClosing);
}

ServerWindow::~ServerWindow()
{
    // No socket event reaches a half-destroyed window: the TCP server unit's
    // signals are cut first, then the session goes (it holds a connection),
    // then the unit itself.
    m_server->disconnect(this);
    m_sessionView.reset();
    m_session.reset();
    delete m_server;
    m_server = nullptr;
}

void ServerWindow::buildUnits()
{
    using ui::TransparentLabel;
    const auto single = TransparentLabel::Style::SingleLineLeft;

    // Units from the top of the window down.  A unit inside a group box is
    // placed relative to it.
    m_addressLabel = new TransparentLabel(QStringLiteral("透明标签4"), this, QRect(8, 16, 288, 56),
                                          tr("透明标签"), Black, single);
    m_transferLabel = new TransparentLabel(QStringLiteral("透明标签2"), this, QRect(6, 72, 322, 24),
                                           QString(), TransferGreen, TransparentLabel::Style::WrappedCentredTop);
    // Two lines, "正在接收文件：" and the file name, in its 24 pixels.
    m_transferLabel->setFont(ui::unitFontForLines(QStringLiteral("微软雅黑"), 12, 2, 24));

    m_statusBox = new ui::GroupBox(QStringLiteral("分组框3"), this, QRect(8, 80, 320, 88), QString(), Black);
    m_statusLabel = new TransparentLabel(QStringLiteral("透明标签3"), m_statusBox, QRect(8, 8, 264, 24),
                                         QString(), Black, single);
    m_dropHintLabel = new TransparentLabel(QStringLiteral("透明标签1"), m_statusBox, QRect(28, 24, 264, 40),
                                           tr("将文件拖进来吧"), HintViolet, single);
    m_dropHintLabel->setFont(ui::unitFont(QStringLiteral("微软雅黑"), 37, 400));

    m_saveBox = new ui::GroupBox(QStringLiteral("分组框1"), this, QRect(8, 168, 320, 48),
                                 tr("保存目录"), CaptionOrange);
    m_saveDirEdit = new ui::EditBox(QStringLiteral("编辑框1"), m_saveBox, QRect(8, 15, 248, 24),
                                    ui::Platform::desktopFolder(), Cyan, ui::EditBox::Mode::ReadOnly);
    m_saveDirEdit->setBackgroundColor(White);
    // Set by the program only: when a transfer disables the focused button,
    // the focus must not land here and show the whole path selected.
    m_saveDirEdit->setFocusPolicy(Qt::NoFocus);
    m_browseButton = new ui::Button(QStringLiteral("按钮1"), m_saveBox, QRect(264, 16, 48, 24),
                                    tr("浏览"));

    m_aboutLabel = new TransparentLabel(QStringLiteral("透明标签7"), this, QRect(216, 224, 104, 48),
                                        tr("关于"), Cyan, single);
    m_expandLabel = new TransparentLabel(QStringLiteral("透明标签5"), this, QRect(8, 232, 128, 32),
                                         tr("打开进度列表"), Yellow, single);
    m_collapseLabel = new TransparentLabel(QStringLiteral("透明标签6"), this, QRect(8, 272, 120, 24),
                                           tr("关闭进度列表"), Cyan, single);

    m_progressBox = new ui::GroupBox(QStringLiteral("分组框2"), this, QRect(8, 328, 320, 48),
                                     tr("进度"), CaptionOrange);
    m_progressBar = new ui::ProgressBar(QStringLiteral("进度条1"), m_progressBox, QRect(16, 16, 304, 24));
    m_progressBox->hide();

    const QFont listFont = ui::unitFont(QStringLiteral("宋体"), 14, 400);
    m_nameList = new ui::ListBox(QStringLiteral("列表框1"), this, QRect(8, 392, 320, 136), CaptionOrange, true);
    m_nameList->setFont(listFont);
    m_nameList->setBackgroundColor(ui::Platform::faceColor());
    m_nameList->hide();
    // The path list lies beyond the right edge of the client area: it is
    // filled but never seen.  Where the frame is thinner than the few
    // pixels it reaches into the client area, a mask outside its rectangle
    // keeps it from showing (and from taking the mouse).
    m_pathList = new ui::ListBox(QStringLiteral("列表框2"), this, QRect(336, 200, 320, 208), CaptionOrange, true);
    m_pathList->setFont(listFont);
    m_pathList->setBackgroundColor(ui::Platform::faceColor());
    m_pathList->setMask(QRegion(-1, -1, 1, 1));

    // The transfer status label overlaps the top edge of the status group
    // box; keep its text above the box.
    m_transferLabel->raise();

    m_chunkTimer = new ui::Timer(QStringLiteral("时钟1"), this);
    m_queueTimer = new ui::Timer(QStringLiteral("时钟2"), this);
    m_dropTarget = new ui::DropTarget(QStringLiteral("拖放对象1"), this);
    m_server = new TcpServerUnit(m_options.port, this);
    m_server->setObjectName(QStringLiteral("服务器1"));

    connect(m_browseButton, &QPushButton::clicked, this, &ServerWindow::onBrowseButtonClicked);
    connect(m_expandLabel, &TransparentLabel::pressed, this, &ServerWindow::onExpandLabelPressed);
    connect(m_collapseLabel, &TransparentLabel::pressed, this, &ServerWindow::onCollapseLabelPressed);
    connect(m_aboutLabel, &TransparentLabel::pressed, this, &ServerWindow::onAboutLabelPressed);
}

void ServerWindow::wireTransfer()
{
    m_clock = std::make_unique<QtClock>();
    m_session = std::make_unique<TransferSession>(*m_clock, *m_queueTimer, *m_chunkTimer);
    m_session->setFastPace(m_options.fastPace);
    connect(m_session.get(), &TransferSession::destinationChanged, this, &ServerWindow::showDestination);
    // Received files go into the folder named by the save directory box.
    m_session->setSaveDirectory(m_saveDirEdit->text());
    m_settingsSaveDir = m_saveDirEdit->text();
    connect(m_saveDirEdit, &QLineEdit::textChanged, m_session.get(), &TransferSession::setSaveDirectory);

    // On the server a transfer locks the browse button only.
    ui::TransferSessionView::Units units;
    units.statusLabel = m_transferLabel;
    units.progressBar = m_progressBar;
    units.progressBox = m_progressBox;
    units.nameList = m_nameList;
    units.pathList = m_pathList;
    units.lockedUnits = {m_browseButton};
    m_sessionView = std::make_unique<ui::TransferSessionView>(
        *m_session, units,
        ui::TransferSessionView::Texts{tr("未连接客户端"), tr("请等待文件接收完毕再操作")},
        [this](const QString &text) { showMessage(text); });
    // 拖放对象1: files dropped.  Every file (every regular file below a
    // dropped folder) becomes one queue entry, in drop order, behind
    // whatever is queued already.
    connect(m_dropTarget, &ui::DropTarget::filesDropped, m_sessionView.get(),
            &ui::TransferSessionView::offer);
}

// Sending without dragging, and the desktop's notifications and taskbar
// progress.
void ServerWindow::wireDesktop()
{
    m_sendActions =
        new ui::SendActions(this, *m_sessionView, [this] { return m_saveDirEdit->text(); }, m_options.desktop);

    m_desktopFeedback = new ui::DesktopFeedback(this, *m_session, QStringLiteral("transfer-server"), this);
    connect(m_desktopFeedback, &ui::DesktopFeedback::openSaveDirectoryRequested, m_sendActions,
            &ui::SendActions::openSaveDirectory);
}

FileSender &ServerWindow::sender()
{
    return m_session->sender();
}


QString ServerWindow::settingsPath() const
{
    return ui::Platform::settingsFilePath(m_options.settingsFolder, SettingsFileName);
}

QString ServerWindow::statusTextForClient(const QString &clientAddress)
{
    // The address text is "ip:port"; split at its first ":".  An IPv6
    // address comes as "[ip]:port" and is shown without its brackets.
    const qsizetype bracket = clientAddress.startsWith(QLatin1Char('[')) ? clientAddress.indexOf(QStringLiteral("]:")) : -1;
    const qsizetype colon = bracket > 0 ? bracket + 1 : clientAddress.indexOf(QLatin1Char(':'));
    const QString ip = colon < 0 ? clientAddress : bracket > 0 ? clientAddress.mid(1, bracket - 1) : clientAddress.left(colon);
    const QString port = colon < 0 ? QString() : clientAddress.mid(colon + 1);
    return tr("已连接 [IP：%1端口：%2]").arg(ip, port);
}

QString ServerWindow::portTakenText(quint16 port)
{
    return tr("端口%1被占用，无法等待连接").arg(port);
}

void ServerWindow::showListening()
{
    m_statusLabel->setTextColor(StatusBlue);
    m_statusLabel->setCaption(tr("无连接"));
}

void ServerWindow::showPortTaken()
{
    m_statusLabel->setTextColor(StatusRed);
    m_statusLabel->setCaption(portTakenText(m_options.port));
}

void ServerWindow::showMessage(const QString &text)
{
    m_options.desktop.messageBox(text);
}

// Main window created.
void ServerWindow::startUp()
{
    // 1. The start-up picture, modal; 服务器1's events go on meanwhile.
    if (m_options.showStartupPicture) {
        QPointer<ui::PictureWindow> picture =
            new ui::PictureWindow(847, 538, QSize(848, 544), tr(StartupPicture));
        picture->setWindowTitle(tr(WindowTitle));
        picture->runModal();
        delete picture.data();
    }
    // 2.-3. The local address.
    m_localAddress = ui::Platform::localIPv4Address();
    m_addressLabel->setCaption(tr("Zelvo服务端IP:") + m_localAddress);
    // 4. The themed look.
    ui::Platform::applyThemedLook();
    // 5. The title.
    setWindowTitle(tr(WindowTitle));
    // 6. The drop target.
    m_dropTarget->registerWindow(this);
    m_dropTarget->setAcceptFiles(true);
    // 7. The status label: blue "无连接", even when a client entered while
    // the picture was shown (connected stays as it is).  A port that could
    // not be bound stays on show instead.
    if (m_server->isListening())
        showListening();
    else
        showPortTaken();
    // 8.-9. The save directory from the settings file.
    m_rememberedSaveDir = ui::IniFile(settingsPath()).read(SettingsSection, SettingsKey);
    if (!m_rememberedSaveDir.isEmpty())
        m_saveDirEdit->setText(m_rememberedSaveDir);
    // A save directory given for this run shows in the box; the settings
    // file keeps the one the user chose.
    m_settingsSaveDir = m_saveDirEdit->text();
    if (!m_options.saveDirectory.isEmpty())
        m_saveDirEdit->setText(ui::Platform::withTrailingSeparator(m_options.saveDirectory));
}

// Main window: about to be destroyed.  The save directory goes back into the
// settings file, also when it never changed; a failed write is ignored.
void ServerWindow::onWindowClosing()
{
    ui::IniFile(settingsPath()).write(SettingsSection, SettingsKey, m_settingsSaveDir);
}

// 服务器1: client entered.  Its arrivals get a receive state of their own,
// and it becomes the destination of every send (the session's rule: the
// newest client still connected); a file under way goes to it again from
// its start, since it has seen nothing of it.
void ServerWindow::onServerClientEntered(Connection *client)
{
    m_session->addConnection(client);
}

// 服务器1: client left.  A file still coming from it is given up.  The
// server stays connected while any client is.
void ServerWindow::onServerClientLeft(Connection *client)
{
    m_session->removeConnection(client, tr(ReceiveCutOff));
}

// The destination changed: the status label shows the client sends go to,
// or that there is none.
void ServerWindow::showDestination(TransferLink *link)
{
    m_destination = dynamic_cast<Connection *>(link);
    if (!m_destination) {
        m_statusLabel->setTextColor(StatusRed);
        m_statusLabel->setCaption(tr("无连接"));
        return;
    }
    m_destinationAddress = m_destination->addressText();
    m_statusLabel->setTextColor(StatusGreen);
    m_statusLabel->setCaption(statusTextForClient(m_destinationAddress));
}

// 按钮1: clicked.  The chosen folder goes into the box ending in "/"; it is
// saved when the window closes.
void ServerWindow::onBrowseButtonClicked()
{
    m_chosenFolder = m_options.desktop.chooseFolder(this, tr("修改保存目录"));
    if (m_chosenFolder.isEmpty())
        return;
    m_saveDirEdit->setText(ui::Platform::withTrailingSeparator(m_chosenFolder));
    m_settingsSaveDir = m_saveDirEdit->text();
}

// 透明标签5: left button pressed.
void ServerWindow::onExpandLabelPressed()
{
    setOuterHeight(ExpandedHeight);
    m_progressBox->show();
    m_nameList->show();
}

// 透明标签6: left button pressed.
void ServerWindow::onCollapseLabelPressed()
{
    setOuterHeight(CollapsedHeight);
    m_progressBox->hide();
    m_nameList->hide();
}

// 透明标签7: left button pressed.  The About window is modal; its credit
// spot opens the maker's web page, its close spot (or Esc) closes it.
void ServerWindow::onAboutLabelPressed()
{
    QPointer<ui::AboutWindow> about =
        new ui::AboutWindow(893, 523, tr(AboutPicture), QRect(8, 472, 184, 48), QRect(728, 456, 160, 56),
                            MakerWebPage);
    about->setWindowTitle(tr(WindowTitle));
    about->setWebOpener(m_options.desktop.openWebAddress);
    about->runModal();
    delete about.data();
}

} // namespace zelvo
