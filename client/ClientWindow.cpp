#include "ClientWindow.h"

#include <QDir>
#include <QHostAddress>
#include <QRect>
#include <QRegion>

#include "AboutWindow.h"
#include "AddressHistory.h"
#include "Connection.h"
#include "DesktopFeedback.h"
#include "FileReceiver.h"
#include "FileSender.h"
#include "IniFile.h"
#include "PictureWindow.h"
#include "Platform.h"
#include "QtClock.h"
#include "SendActions.h"
#include "TcpClientUnit.h"
#include "TransferSession.h"
#include "TransferSessionView.h"
#include "Units.h"

namespace zelvo {

namespace {

const QString SettingsFileName = QStringLiteral("记忆IP.ini");
const QString MakerWebPage = QStringLiteral("https://zelvo.example/transfer");
// The address box's design text.  The settings file keeps it in this form,
// whatever language it is shown in.
const char *const AddressCaption = QT_TRANSLATE_NOOP("zelvo::ClientWindow", "服务器地址");

const char *const NotConnectedCaption = QT_TRANSLATE_NOOP("zelvo::ClientWindow", "未连上服务器");
const char *const ConnectedCaption = QT_TRANSLATE_NOOP("zelvo::ClientWindow", "已连上服务器");
constexpr quint32 StartColor = 0x00FF0000;     // blue
constexpr quint32 ConnectedColor = 0x00008000; // green
constexpr quint32 LostColor = 0x000000FF;      // red

const char *const AddressPrompt = QT_TRANSLATE_NOOP("zelvo::ClientWindow", "请输入服务器地址");
const char *const ReceiveCutOff = QT_TRANSLATE_NOOP("zelvo::ClientWindow", "连接已断开，未收完的文件已丢弃：");
// The main window's title; the picture windows carry it too.
const char *const WindowTitle = QT_TRANSLATE_NOOP("zelvo::ClientWindow", "Zelvo传输客户端:");
// The pictures carry text, so each language has its own: the translation
// names the picture in its language.
const char *const StartupPicture = QT_TRANSLATE_NOOP("zelvo::ClientWindow", ":/assets/picture2.jpg");
const char *const AboutPicture = QT_TRANSLATE_NOOP("zelvo::ClientWindow", ":/assets/picture3.jpg");

} // namespace

ClientWindow::ClientWindow(ClientOptions options, QWidget *parent)
    : ui::Window(QStringLiteral("主窗口"), 339, 289, Frame::FixedWithClose, QStringLiteral(":/assets/picture1.jpg"),
                 parent),
      m_options(std::move(options))
{
    buildUnits();
    wireTransfer();
    wireDesktop();

    connect(m_connectButton, &QPushButton::clicked, this, &ClientWindow::onConnectButtonClicked);
    connect(m_browseButton, &QPushButton::clicked, this, &ClientWindow::onBrowseButtonClicked);
    connect(m_tcp, &TcpClientUnit::connected, this, &ClientWindow::onConnected);
    connect(m_tcp, &TcpClientUnit::connectFailed, this, &ClientWindow::onConnectFailed);
    connect(m_tcp, &TcpClientUnit::connectionClosed, this, &ClientWindow::onConnectionClosed);
    connect(m_tcp, &TcpClientUnit::dataArrived, m_session.get(),
            [this](const QByteArray &arrival) { m_session->handleArrival(arrival); });
    // 拖放对象1 files dropped: queue every dropped file (a folder gives
    // every file below it) and start the queue run.
    connect(m_dropTarget, &ui::DropTarget::filesDropped, m_sessionView.get(),
            &ui::TransferSessionView::offer);
    connect(m_addressBox, &ui::EditBox::pressed, this, &ClientWindow::onAddressBoxPressed);
    connect(m_expandLabel, &ui::TransparentLabel::pressed, this, &ClientWindow::onExpandLabelPressed);
    connect(m_collapseLabel, &ui::TransparentLabel::pressed, this, &ClientWindow::onCollapseLabelPressed);
    connect(m_aboutLabel, &ui::TransparentLabel::pressed, this, &ClientWindow::onAboutLabelPressed);
    // 透明标签3 pressed: nothing.
    connect(this, &ui::Window::closing, this, &ClientWindow::onClosing);
}

// The session goes first (members, in reverse order), the units after it
// with the window.
ClientWindow::~ClientWindow() = default;

FileSender &ClientWindow::fileSender()
{
    return m_session->sender();
}


void ClientWindow::buildUnits()
{
    using ui::TransparentLabel;
    using Style = TransparentLabel::Style;

    m_addressBox = new ui::EditBox(QStringLiteral("编辑框3"), this, QRect(8, 5, 240, 32), tr(AddressCaption),
                                   0x00606060);
    m_addressBox->setFont(ui::unitFont(QStringLiteral("宋体"), 14, 700));
    m_addressBox->setBackgroundColor(ui::Platform::faceColor());

    m_connectButton = new ui::Button(QStringLiteral("按钮2"), this, QRect(251, 6, 77, 32), tr("连接"));

    m_localLabel = new TransparentLabel(QStringLiteral("透明标签4"), this, QRect(8, 40, 320, 24),
                                        tr("ip地址\r\n"), 0x00000000);

    m_statusBox = new ui::GroupBox(QStringLiteral("分组框3"), this, QRect(8, 72, 320, 88), QString(), 0x00000000);
    m_statusLabel = new TransparentLabel(QStringLiteral("透明标签3"), m_statusBox, QRect(32, 8, 264, 24), QString(),
                                         0x00000000);
    m_dropHintLabel = new TransparentLabel(QStringLiteral("透明标签1"), m_statusBox, QRect(36, 25, 264, 40),
                                           tr("将文件拖进来吧"), 0x00FF8080);
    m_dropHintLabel->setFont(ui::unitFont(QStringLiteral("微软雅黑"), 37, 400));

    // Created after 分组框3 so it lies over the group box's lower part.
    m_transferLabel = new TransparentLabel(QStringLiteral("透明标签2"), this, QRect(16, 125, 318, 24), QString(),
                                           0x00008000, Style::WrappedCentredTop);
    // Two lines, "正在接收文件：" and the file name, in its 24 pixels.
    m_transferLabel->setFont(ui::unitFontForLines(QStringLiteral("微软雅黑"), 12, 2, 24));

    m_saveBox = new ui::GroupBox(QStringLiteral("分组框1"), this, QRect(8, 160, 320, 48), tr("保存目录"),
                                 0x00FF8800);
    m_saveDirBox = new ui::EditBox(QStringLiteral("编辑框1"), m_saveBox, QRect(8, 15, 248, 24),
                                   ui::Platform::desktopFolder(), 0x00FFFF00, ui::EditBox::Mode::ReadOnly);
    m_saveDirBox->setBackgroundColor(0x00FFFFFF);
    // Set by the program only: when a transfer disables the focused button,
    // the focus must not land here and show the whole path selected.
    m_saveDirBox->setFocusPolicy(Qt::NoFocus);
    m_browseButton = new ui::Button(QStringLiteral("按钮1"), m_saveBox, QRect(264, 16, 48, 24), tr("浏览"));

    m_expandLabel = new TransparentLabel(QStringLiteral("透明标签5"), this, QRect(16, 216, 88, 24),
                                         tr("查看进度和列表"), 0x0000FFFF);
    m_collapseLabel = new TransparentLabel(QStringLiteral("透明标签6"), this, QRect(16, 240, 96, 24),
                                           tr("收起进度和列表"), 0x00FFFF00);
    m_aboutLabel = new TransparentLabel(QStringLiteral("透明标签7"), this, QRect(232, 232, 96, 32),
                                        tr(" 关于"), 0x00FFFF00);
    m_aboutLabel->setFont(ui::unitFont(QStringLiteral("宋体"), 12, 400));

    m_progressBox = new ui::GroupBox(QStringLiteral("分组框2"), this, QRect(8, 272, 320, 32), tr("进度"),
                                     0x00FF8800);
    m_progressBox->hide();
    // Lies wholly outside its group box and is clipped away: the user sees
    // the percentage in the group box's caption only.
    m_progressBar = new ui::ProgressBar(QStringLiteral("进度条1"), m_progressBox, QRect(-16, -280, 304, 16));

    const QFont listFont = ui::unitFont(QStringLiteral("宋体"), 14, 400);
    m_nameList = new ui::ListBox(QStringLiteral("列表框1"), this, QRect(8, 312, 320, 208), 0x00FF8800, false);
    m_nameList->setFont(listFont);
    m_nameList->setBackgroundColor(0x00FFFFFF);
    m_nameList->hide();
    // Beyond the right edge of the client area: filled, never seen.  Where
    // the frame is thinner than the few pixels it reaches into the client
    // area, a mask outside its rectangle keeps it from showing (and from
    // taking the mouse).
    m_pathList = new ui::ListBox(QStringLiteral("列表框2"), this, QRect(336, 232, 320, 208), 0x00FF8800, true);
    m_pathList->setFont(listFont);
    m_pathList->setBackgroundColor(ui::Platform::faceColor());
    m_pathList->setMask(QRegion(-1, -1, 1, 1));

    m_chunkTimer = new ui::Timer(QStringLiteral("时钟1"), this);
    m_queueTimer = new ui::Timer(QStringLiteral("时钟2"), this);
    m_dropTarget = new ui::DropTarget(QStringLiteral("拖放对象1"), this);
    m_tcp = new TcpClientUnit(this);
    m_tcp->setObjectName(QStringLiteral("客户1"));
    if (!m_options.listenAddress.isEmpty())
        m_tcp->setLocalAddress(QHostAddress(m_options.listenAddress));
}

void ClientWindow::wireTransfer()
{
    m_clock = std::make_unique<QtClock>();
    m_session = std::make_unique<TransferSession>(*m_clock, *m_queueTimer, *m_chunkTimer);
    m_session->setFastPace(m_options.fastPace);
    // Received files go into the folder the save directory box shows.
    m_session->setSaveDirectory(m_saveDirBox->text());
    m_settingsSaveDir = m_saveDirBox->text();
    connect(m_saveDirBox, &QLineEdit::textChanged, m_session.get(), &TransferSession::setSaveDirectory);

    // A transfer locks the browse button and the connect button; the
    // connect button only while the connection is up.
    ui::TransferSessionView::Units units;
    units.statusLabel = m_transferLabel;
    units.progressBar = m_progressBar;
    units.progressBox = m_progressBox;
    units.nameList = m_nameList;
    units.pathList = m_pathList;
    units.lockedUnits = {m_browseButton};
    m_sessionView = std::make_unique<ui::TransferSessionView>(
        *m_session, units,
        ui::TransferSessionView::Texts{tr("无连接"), tr("请等待文件接收完毕再操作")},
        [this](const QString &text) { showMessage(text); });
    connect(m_sessionView.get(), &ui::TransferSessionView::lockChanged, this, &ClientWindow::updateConnectButton);
}

// Sending without dragging, the desktop's notifications and taskbar
// progress, and the addresses connected to before.
void ClientWindow::wireDesktop()
{
    m_sendActions =
        new ui::SendActions(this, *m_sessionView, [this] { return m_saveDirBox->text(); }, m_options.desktop);

    m_desktopFeedback = new ui::DesktopFeedback(this, *m_session, QStringLiteral("transfer-client"), this);
    connect(m_desktopFeedback, &ui::DesktopFeedback::openSaveDirectoryRequested, m_sendActions,
            &ui::SendActions::openSaveDirectory);

    // An address is remembered once a connect to it has worked.
    m_addressHistory = new ui::AddressHistory(settingsPath(), this);
    m_addressHistory->attachCompleter(m_addressBox);
    connect(m_tcp, &TcpClientUnit::connected, m_addressHistory,
            [this] { m_addressHistory->remember(m_addressBox->text()); });
}

// Without a connection the connect button stays usable, so that the user
// can connect again and let a queue run that a lost connection interrupted
// go on; while a connect is under way it waits for its outcome.
void ClientWindow::updateConnectButton()
{
    const bool locked = m_sessionView->isLocked() && m_session->isConnected();
    m_connectButton->setEnabled(!locked && !m_tcp->isConnecting());
}

QString ClientWindow::settingsPath() const
{
    return ui::Platform::settingsFilePath(m_options.settingsFolder, SettingsFileName);
}

void ClientWindow::startUp()
{
    if (m_options.showStartupPicture) {
        ui::PictureWindow picture(973, 540, QSize(976, 544), tr(StartupPicture));
        picture.setWindowTitle(tr(WindowTitle));
        picture.runModal();
    }

    m_progressBox->hide();

    m_localAddress = ui::Platform::localIPv4Address();
    m_localLabel->setCaption(tr("Zelvo传输客户端IP:") + m_localAddress);

    ui::Platform::applyThemedLook();

    setWindowTitle(tr(WindowTitle));

    setStatus(StartColor, tr(NotConnectedCaption));

    m_dropTarget->registerWindow(this);
    m_dropTarget->setAcceptFiles(true);

    const ui::IniFile settings(settingsPath());
    m_rememberedAddress = settings.read(QStringLiteral("1"), QStringLiteral("1"));
    m_rememberedSaveDir = settings.read(QStringLiteral("2"), QStringLiteral("2"));
    if (!m_rememberedAddress.isEmpty())
        m_addressBox->setText(m_rememberedAddress == QString::fromUtf8(AddressCaption) ? tr(AddressCaption)
                                                                                      : m_rememberedAddress);
    if (!m_rememberedSaveDir.isEmpty())
        m_saveDirBox->setText(m_rememberedSaveDir);
    // A save directory given for this run shows in the box; the settings
    // file keeps the one the user chose.
    m_settingsSaveDir = m_saveDirBox->text();
    if (!m_options.saveDirectory.isEmpty())
        m_saveDirBox->setText(ui::Platform::withTrailingSeparator(m_options.saveDirectory));
}

void ClientWindow::setStatus(quint32 colorRef, const QString &caption)
{
    // Colour first, then the caption.
    m_statusLabel->setTextColor(colorRef);
    m_statusLabel->setCaption(caption);
}

void ClientWindow::showMessage(const QString &text)
{
    m_options.desktop.messageBox(text);
}

// 按钮2 clicked: connect to the typed server address.  The connect runs in
// the background; the window keeps answering meanwhile, with the connect
// button disabled until the outcome is known.  An earlier connection goes
// at once, silently.
void ClientWindow::onConnectButtonClicked()
{
    const QString address = m_addressBox->text();
    if (address.isEmpty())
        return;
    if (m_session->isConnected()) {
        m_session->detach(tr(ReceiveCutOff));
        // The old connection is gone from here on, and drops are refused:
        // the status says so while the new one is being made.
        setStatus(LostColor, tr(NotConnectedCaption));
    }
    // The reason a former connect failed no longer applies.
    m_statusLabel->setToolTip(QString());
    m_tcp->connectToServer(address, m_options.port);
    updateConnectButton();
}

void ClientWindow::connectTo(const QString &address)
{
    m_addressBox->setText(address);
    onConnectButtonClicked();
}

// 客户1 connected.  A file cut off by a lost connection goes out again from
// its start: the server has seen nothing of it on this connection.
void ClientWindow::onConnected()
{
    setStatus(ConnectedColor, tr(ConnectedCaption));
    m_session->attach(m_tcp->connection(), TransferSession::Resume::RestartFile);
    updateConnectButton();
}

// 客户1 connect failed: the caption stays short, its tooltip says why and
// which server was tried.
void ClientWindow::onConnectFailed()
{
    setStatus(LostColor, tr(NotConnectedCaption));
    m_statusLabel->setToolTip(connectFailureText());
    updateConnectButton();
}

QString ClientWindow::connectFailureText() const
{
    const QString server = m_tcp->serverText();
    switch (m_tcp->failure()) {
    case TcpClientUnit::Failure::Refused:
        return tr("连接被拒绝（该端口无人监听）：%1").arg(server);
    case TcpClientUnit::Failure::HostNotFound:
        return tr("找不到该主机：%1").arg(server);
    case TcpClientUnit::Failure::TimedOut:
        return tr("连接超时：%1").arg(server);
    case TcpClientUnit::Failure::NetworkUnreachable:
        return tr("网络不可达：%1").arg(server);
    case TcpClientUnit::Failure::None:
    case TcpClientUnit::Failure::Other:
        break;
    }
    const QString detail = m_tcp->failureText();
    return detail.isEmpty() ? tr("无法连接：%1").arg(server) : tr("无法连接：%1（%2）").arg(server, detail);
}

// 客户1 connection closed: show it and stop the chunk ticks from sending.
// A file being received is given up, since its end message cannot come on
// a closed connection; a queue run waits for the next connection, and the
// connect button is usable meanwhile.
void ClientWindow::onConnectionClosed()
{
    setStatus(LostColor, tr(NotConnectedCaption));
    m_session->detach(tr(ReceiveCutOff));
    updateConnectButton();
}

// 按钮1 clicked: choose the save directory.
void ClientWindow::onBrowseButtonClicked()
{
    const QString title = tr("修改保存目录");
    m_chosenFolder = m_options.desktop.chooseFolder(this, title);
    if (m_chosenFolder.isEmpty())
        return;
    m_saveDirBox->setText(ui::Platform::withTrailingSeparator(m_chosenFolder));
    m_settingsSaveDir = m_saveDirBox->text();
}

// 编辑框3 left button pressed: clear the address prompt.
void ClientWindow::onAddressBoxPressed()
{
    const QString text = m_addressBox->text();
    if (text == tr(AddressPrompt) || text.isEmpty()) {
        m_addressBox->setText(QString());
        m_addressBox->setFocus();
    }
}

// 透明标签5 left button pressed: expand.
void ClientWindow::onExpandLabelPressed()
{
    setOuterHeight(ExpandedHeight);
    m_progressBox->show();
    m_nameList->show();
}

// 透明标签6 left button pressed: collapse.
void ClientWindow::onCollapseLabelPressed()
{
    setOuterHeight(CollapsedHeight);
    m_progressBox->hide();
    m_nameList->hide();
}

// 透明标签7 left button pressed: the About window, modal, until it closes.
void ClientWindow::onAboutLabelPressed()
{
    ui::AboutWindow about(928, 544, tr(AboutPicture), QRect(16, 488, 160, 48), QRect(776, 472, 144, 56),
                          MakerWebPage);
    about.setWindowTitle(tr(WindowTitle));
    about.setWebOpener(m_options.desktop.openWebAddress);
    about.runModal();
}

// The window is about to go: remember the address and the save directory,
// whatever they hold (the address box's design text in its source form).
void ClientWindow::onClosing()
{
    ui::IniFile settings(settingsPath());
    const QString address = m_addressBox->text();
    settings.write(QStringLiteral("1"), QStringLiteral("1"),
                   address == tr(AddressCaption) ? QString::fromUtf8(AddressCaption) : address);
    settings.write(QStringLiteral("2"), QStringLiteral("2"), m_settingsSaveDir);
}

} // namespace zelvo
