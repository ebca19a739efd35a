#include "ServerWindow.h"

#include <QCoreApplication>

#include "Folders.h"
#include "Platform.h"
#include "TransferSession.h"
#include "TrayKeeper.h"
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

const char *const ReceiveCutOff = QT_TRANSLATE_NOOP("zelvo::ServerWindow", "连接已断开，未收完的文件已丢弃：");
// The main window's title; the picture windows carry it too.
const char *const WindowTitle = QT_TRANSLATE_NOOP("zelvo::ServerWindow", "Zelvo传输服务端");
// The pictures carry text, so each language has its own: the translation
// names the picture in its language.
const char *const StartupPicture = QT_TRANSLATE_NOOP("zelvo::ServerWindow", ":/assets/picture2.jpg");
const char *const AboutPicture = QT_TRANSLATE_NOOP("zelvo::ServerWindow", ":/assets/picture3.jpg");

} // namespace

ui::ProgramWindow::Design ServerWindow::design()
{
    Design d;
    d.program = settings::ProgramSettings::Program::Server;
    d.desktopName = QStringLiteral("transfer-server");
    d.title = tr(WindowTitle);
    d.localCaption = tr("Zelvo服务端IP:");
    d.notConnected = tr("未连接客户端");
    d.receiving = tr("请等待文件接收完毕再操作");
    d.chooseFolderTitle = tr("修改保存目录");
    d.startupPicture = tr(StartupPicture);
    d.startupSize = QSize(847, 538);
    d.startupPictureSize = QSize(848, 544);
    d.aboutPicture = tr(AboutPicture);
    d.aboutSize = QSize(893, 523);
    d.creditSpot = QRect(8, 472, 184, 48);
    d.closeSpot = QRect(728, 456, 160, 56);
    return d;
}

ServerWindow::ServerWindow(ServerOptions options, QWidget *parent)
    : ui::ProgramWindow(QStringLiteral("窗口1"), DesignWidth, DesignHeight, Frame::FixedWithMinimiseClose, design(),
                        options, options, parent)
    , m_control(new ServerController(options, tr(ReceiveCutOff), this))
{
    const Units units = buildUnits();
    m_localLabel = units.localLabel;
    wire(units, *m_control);
    connect(m_control, &ServerController::destinationChanged, this, &ServerWindow::showDestination);

    // 服务器1 listens from the moment the window exists, also while the
    // start-up picture is still shown; the server stays connected while
    // any client is.
    connect(m_control, &ServerController::laneTied, this, &ServerWindow::showPairingCode);
    // On the local network, under the computer's name: the address line's
    // tooltip tells the name while it is announced.
    connect(m_control, &ServerController::announced, this,
            [this](const QString &name) { m_localLabel->setToolTip(tr("本机在局域网中的名称：%1").arg(name)); });
    connect(m_control, &ServerController::withdrawn, this, [this] { m_localLabel->setToolTip(QString()); });
    if (!m_control->listen()) {
        showPortTaken();
    } else {
        showPairingCode(); // or why there is no lane
        m_control->announce();
    }

    // 关闭时保留在托盘 and 登录时启动, in the context menu.
    m_trayKeeper = new ui::TrayKeeper(
        *this, sendActions(), session(), programSettings(),
        ui::AutostartEntry(QStringLiteral("transfer-server"), QCoreApplication::applicationFilePath(),
                           {QStringLiteral("Zelvo Transfer Server"), QStringLiteral("Zelvo传输服务端"),
                            QStringLiteral("Wait for a Zelvo Transfer client on the local network and exchange "
                                           "files with it"),
                            QStringLiteral("等待局域网中的Zelvo传输客户端连接，与其互相发送文件"),
                            QStringLiteral("zelvo-transfer")}),
        options.trayAvailable);
}

ServerWindow::~ServerWindow()
{
    // No event reaches a half-destroyed window: the controller's signals
    // are cut first, then the session's view goes, then the controller
    // (its lane, its session, which holds a connection, then its unit).
    m_control->disconnect(this);
    releaseSession();
    delete m_control;
}

ui::ProgramWindow::Units ServerWindow::buildUnits()
{
    using ui::TransparentLabel;
    const auto single = TransparentLabel::Style::SingleLineLeft;
    Units units;

    // Units from the top of the window down.  A unit inside a group box is
    // placed relative to it.
    units.localLabel = new TransparentLabel(QStringLiteral("透明标签4"), this, QRect(8, 16, 288, 56),
                                            tr("透明标签"), Black, single);
    units.transferLabel = new TransparentLabel(QStringLiteral("透明标签2"), this, QRect(6, 72, 322, 24),
                                               QString(), TransferGreen, TransparentLabel::Style::WrappedCentredTop);
    // Two lines, "正在接收文件：" and the file name, in its 24 pixels.
    units.transferLabel->setFont(ui::unitFontForLines(QStringLiteral("微软雅黑"), 12, 2, 24));

    m_statusBox = new ui::GroupBox(QStringLiteral("分组框3"), this, QRect(8, 80, 320, 88), QString(), Black);
    m_statusLabel = new TransparentLabel(QStringLiteral("透明标签3"), m_statusBox, QRect(8, 8, 264, 24),
                                         QString(), Black, single);
    m_dropHintLabel = new TransparentLabel(QStringLiteral("透明标签1"), m_statusBox, QRect(28, 24, 264, 40),
                                           tr("将文件拖进来吧"), HintViolet, single);
    m_dropHintLabel->setFont(ui::unitFont(QStringLiteral("微软雅黑"), 37, 400));

    m_saveBox = new ui::GroupBox(QStringLiteral("分组框1"), this, QRect(8, 168, 320, 48),
                                 tr("保存目录"), CaptionOrange);
    units.saveDirBox = new ui::EditBox(QStringLiteral("编辑框1"), m_saveBox, QRect(8, 15, 248, 24),
                                       settings::Folders::defaultSaveFolder(), Cyan, ui::EditBox::Mode::ReadOnly);
    units.saveDirBox->setBackgroundColor(White);
    // Set by the program only: when a transfer disables the focused button,
    // the focus must not land here and show the whole path selected.
    units.saveDirBox->setFocusPolicy(Qt::NoFocus);
    units.browseButton = new ui::Button(QStringLiteral("按钮1"), m_saveBox, QRect(264, 16, 48, 24),
                                        tr("浏览"));

    units.aboutLabel = new TransparentLabel(QStringLiteral("透明标签7"), this, QRect(216, 224, 104, 48),
                                            tr("关于"), Cyan, single);
    units.expandLabel = new TransparentLabel(QStringLiteral("透明标签5"), this, QRect(8, 232, 128, 32),
                                             tr("打开进度列表"), Yellow, single);
    units.collapseLabel = new TransparentLabel(QStringLiteral("透明标签6"), this, QRect(8, 272, 120, 24),
                                               tr("关闭进度列表"), Cyan, single);

    units.progressBox = new ui::GroupBox(QStringLiteral("分组框2"), this, QRect(8, 328, 320, 48),
                                         tr("进度"), CaptionOrange);
    units.progressBar = new ui::ProgressBar(QStringLiteral("进度条1"), units.progressBox, QRect(16, 16, 304, 24));
    units.progressBox->hide();

    const QFont listFont = ui::unitFont(QStringLiteral("宋体"), 14, 400);
    units.nameList = new ui::ListBox(QStringLiteral("列表框1"), this, QRect(8, 392, 320, 136), CaptionOrange, true);
    units.nameList->setFont(listFont);
    units.nameList->setBackgroundColor(ui::Platform::faceColor());
    units.nameList->hide();

    // The transfer status label overlaps the top edge of the status group
    // box; keep its text above the box.
    units.transferLabel->raise();
    return units;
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
    m_statusLabel->setCaption(portTakenText(runOptions().port));
}

// The server's own part of start-up: the status label shows blue "无连接",
// even when a client entered while the picture was shown (connected stays
// as it is).  A port that could not be bound stays on show instead.
void ServerWindow::startingUp(const settings::ProgramSettings &)
{
    if (m_control->listenState() == ServerController::ListenState::Listening)
        showListening();
    else
        showPortTaken();
}

// The destination changed: the status label shows the client sends go to,
// or that there is none.
void ServerWindow::showDestination(Peer *peer)
{
    if (!peer) {
        m_statusLabel->setTextColor(StatusRed);
        m_statusLabel->setCaption(tr("无连接"));
        return;
    }
    m_destinationAddress = Connection::addressText(peer->address(), peer->port());
    m_statusLabel->setTextColor(StatusGreen);
    m_statusLabel->setCaption(statusTextForClient(m_destinationAddress));
    showPairingCode();
}

// The status label's tooltip: the pairing code of the destination's lane,
// or, when the lane could not start, why files go in clear text.
void ServerWindow::showPairingCode()
{
    const QString code = m_control->destination() ? m_control->destination()->pairingCode() : QString();
    if (!code.isEmpty())
        m_statusLabel->setToolTip(tr("加密通道，配对码：%1").arg(code));
    else if (!m_control->laneListening() && !m_control->laneProblem().isEmpty())
        m_statusLabel->setToolTip(tr("没有加密通道，文件以明文传输：%1").arg(m_control->laneProblem()));
    else
        m_statusLabel->setToolTip(QString());
}

QString ServerWindow::aboutNote() const
{
    const QString code = m_control->destination() ? m_control->destination()->pairingCode() : QString();
    return code.isEmpty() ? QString() : tr("配对码：%1").arg(code);
}

} // namespace zelvo
