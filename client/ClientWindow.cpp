#include "ClientWindow.h"

#include <QAction>
#include <QMenu>
#include <QRect>
#include <QTimer>

#include "AddressHistory.h"
#include "Folders.h"
#include "Platform.h"
#include "ServerChoices.h"
#include "SendActions.h"
#include "ServiceBrowser.h"
#include "TransferSession.h"
#include "TransferSessionView.h"
#include "Units.h"

namespace zelvo {

namespace {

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

ui::ProgramWindow::Design ClientWindow::design()
{
    Design d;
    d.program = settings::ProgramSettings::Program::Client;
    d.desktopName = QStringLiteral("transfer-client");
    d.title = tr(WindowTitle);
    d.localCaption = tr("Zelvo传输客户端IP:");
    d.notConnected = tr("无连接");
    d.receiving = tr("请等待文件接收完毕再操作");
    d.chooseFolderTitle = tr("修改保存目录");
    d.startupPicture = tr(StartupPicture);
    d.startupSize = QSize(973, 540);
    d.startupPictureSize = QSize(976, 544);
    d.aboutPicture = tr(AboutPicture);
    d.aboutSize = QSize(928, 544);
    d.creditSpot = QRect(16, 488, 160, 48);
    d.closeSpot = QRect(776, 472, 144, 56);
    return d;
}

ClientWindow::ClientWindow(ClientOptions options, QWidget *parent)
    : ui::ProgramWindow(QStringLiteral("主窗口"), 339, 289, Frame::FixedWithClose, design(), options, options,
                        parent),
      m_port(options.port)
    , m_control(new ClientController(options, tr(ReceiveCutOff), this))
{
    wire(buildUnits(), *m_control);

    // Connected: a file cut off by a lost connection goes out again from
    // its start.  Connection closed: a file being received is given up,
    // since its end message cannot come on a closed connection; a queue
    // run waits for the next connection, and the connect button is usable
    // meanwhile.
    connect(m_control, &ClientController::entering, this, [this] {
        setStatus(ConnectedColor, tr(ConnectedCaption));
        m_statusLabel->setToolTip(m_laneNote);
    });
    connect(m_control, &ClientController::leaving, this, [this] {
        setStatus(LostColor, tr(NotConnectedCaption));
        m_statusLabel->setToolTip(QString());
    });
    connect(m_control, &ClientController::entered, this, &ClientWindow::updateConnectButton);
    connect(m_control, &ClientController::left, this, &ClientWindow::updateConnectButton);
    connect(m_control, &ClientController::connectFailed, this, &ClientWindow::onConnectFailed);
    // The lane goes with every connect, to the server's port + 1; what the
    // window shows about the connection stays that of 客户1.
    connect(m_control, &ClientController::laneUp, this, &ClientWindow::onLaneUp);
    connect(m_control, &ClientController::laneDown, this, &ClientWindow::onLaneDown);
    connect(m_control, &ClientController::identityRefused, this, &ClientWindow::onIdentityRefused);
    connect(m_control, &ClientController::recordDamaged, this, &ClientWindow::onRecordDamaged);
    auto *const forget = new QAction(tr("忘记此服务器的密钥"), this);
    forget->setObjectName(QStringLiteral("forgetServerKey"));
    connect(forget, &QAction::triggered, this, &ClientWindow::forgetServerKey);
    sendActions().menu()->addSeparator();
    sendActions().menu()->addAction(forget);
    connect(&sessionView(), &ui::TransferSessionView::lockChanged, this, &ClientWindow::updateConnectButton);

    connect(m_connectButton, &QPushButton::clicked, this, &ClientWindow::onConnectButtonClicked);
    connect(m_addressBox, &ui::EditBox::pressed, this, &ClientWindow::onAddressBoxPressed);
    // 透明标签3 pressed: nothing.

    // An address is remembered once a connect to it has worked.
    m_addressHistory = new ui::AddressHistory(settingsPath(), this);
    // The drop-down offers the servers found on the network above the
    // history; picking one connects to it.
    m_serverBrowser = new discovery::ServiceBrowser(this);
    m_serverChoices = new ui::ServerChoices(*m_addressHistory, m_serverBrowser, this);
    m_serverChoices->attach(m_addressBox);
    connect(m_serverChoices, &ui::ServerChoices::serverChosen, this, &ClientWindow::connectTo);
    connect(m_control, &ClientController::connected, m_addressHistory,
            [this] { m_addressHistory->remember(m_addressBox->text()); });
}

ClientWindow::~ClientWindow()
{
    // Nothing the controller does on its way out reaches the window; the
    // session's view goes before the session, the connect unit after it.
    m_control->disconnect(this);
    releaseSession();
    delete m_control;
}

ui::ProgramWindow::Units ClientWindow::buildUnits()
{
    using ui::TransparentLabel;
    using Style = TransparentLabel::Style;
    Units units;

    m_addressBox = new ui::EditBox(QStringLiteral("编辑框3"), this, QRect(8, 5, 240, 32), tr(AddressCaption),
                                   0x00606060);
    m_addressBox->setFont(ui::unitFont(QStringLiteral("宋体"), 14, 700));
    m_addressBox->setBackgroundColor(ui::Platform::faceColor());

    m_connectButton = new ui::Button(QStringLiteral("按钮2"), this, QRect(251, 6, 77, 32), tr("连接"));

    units.localLabel = new TransparentLabel(QStringLiteral("透明标签4"), this, QRect(8, 40, 320, 24),
                                            tr("ip地址\r\n"), 0x00000000);

    m_statusBox = new ui::GroupBox(QStringLiteral("分组框3"), this, QRect(8, 72, 320, 88), QString(), 0x00000000);
    m_statusLabel = new TransparentLabel(QStringLiteral("透明标签3"), m_statusBox, QRect(32, 8, 264, 24), QString(),
                                         0x00000000);
    m_dropHintLabel = new TransparentLabel(QStringLiteral("透明标签1"), m_statusBox, QRect(36, 25, 264, 40),
                                           tr("将文件拖进来吧"), 0x00FF8080);
    m_dropHintLabel->setFont(ui::unitFont(QStringLiteral("微软雅黑"), 37, 400));

    // Created after 分组框3 so it lies over the group box's lower part.
    units.transferLabel = new TransparentLabel(QStringLiteral("透明标签2"), this, QRect(16, 125, 318, 24), QString(),
                                               0x00008000, Style::WrappedCentredTop);
    // Two lines, "正在接收文件：" and the file name, in its 24 pixels.
    units.transferLabel->setFont(ui::unitFontForLines(QStringLiteral("微软雅黑"), 12, 2, 24));

    m_saveBox = new ui::GroupBox(QStringLiteral("分组框1"), this, QRect(8, 160, 320, 48), tr("保存目录"),
                                 0x00FF8800);
    units.saveDirBox = new ui::EditBox(QStringLiteral("编辑框1"), m_saveBox, QRect(8, 15, 248, 24),
                                       settings::Folders::defaultSaveFolder(), 0x00FFFF00, ui::EditBox::Mode::ReadOnly);
    units.saveDirBox->setBackgroundColor(0x00FFFFFF);
    // Set by the program only: when a transfer disables the focused button,
    // the focus must not land here and show the whole path selected.
    units.saveDirBox->setFocusPolicy(Qt::NoFocus);
    units.browseButton = new ui::Button(QStringLiteral("按钮1"), m_saveBox, QRect(264, 16, 48, 24), tr("浏览"));

    units.expandLabel = new TransparentLabel(QStringLiteral("透明标签5"), this, QRect(16, 216, 88, 24),
                                             tr("查看进度和列表"), 0x0000FFFF);
    units.collapseLabel = new TransparentLabel(QStringLiteral("透明标签6"), this, QRect(16, 240, 96, 24),
                                               tr("收起进度和列表"), 0x00FFFF00);
    units.aboutLabel = new TransparentLabel(QStringLiteral("透明标签7"), this, QRect(232, 232, 96, 32),
                                            tr(" 关于"), 0x00FFFF00);
    units.aboutLabel->setFont(ui::unitFont(QStringLiteral("宋体"), 12, 400));

    units.progressBox = new ui::GroupBox(QStringLiteral("分组框2"), this, QRect(8, 272, 320, 32), tr("进度"),
                                         0x00FF8800);
    units.progressBox->hide();
    // Lies wholly outside its group box and is clipped away: the user sees
    // the percentage in the group box's caption only.
    units.progressBar = new ui::ProgressBar(QStringLiteral("进度条1"), units.progressBox, QRect(-16, -280, 304, 16));

    const QFont listFont = ui::unitFont(QStringLiteral("宋体"), 14, 400);
    units.nameList = new ui::ListBox(QStringLiteral("列表框1"), this, QRect(8, 312, 320, 208), 0x00FF8800, false);
    units.nameList->setFont(listFont);
    units.nameList->setBackgroundColor(0x00FFFFFF);
    units.nameList->hide();
    return units;
}

// Without a connection the connect button stays usable, so that the user
// can connect again and let a queue run that a lost connection interrupted
// go on; while a connect is under way it waits for its outcome.
void ClientWindow::updateConnectButton()
{
    const bool locked = sessionView().isLocked() && session().isConnected();
    const bool connecting = m_control->connectionState() == ClientController::ConnectionState::Connecting;
    m_connectButton->setEnabled(!locked && !connecting);
}

// The client's own part of start-up: the status, and the address the
// settings file remembers.
void ClientWindow::startingUp(const settings::ProgramSettings &settings)
{
    setStatus(StartColor, tr(NotConnectedCaption));
    m_rememberedAddress = settings.address();
    if (!m_rememberedAddress.isEmpty())
        m_addressBox->setText(m_rememberedAddress == QString::fromUtf8(AddressCaption) ? tr(AddressCaption)
                                                                                      : m_rememberedAddress);
    // Once the window is on show: the message needs it as its owner.
    if (!m_control->laneProblem().isEmpty())
        QTimer::singleShot(0, this, &ClientWindow::stopForLane);
}

// A lane that is wanted and cannot be had is no reason to send in clear
// text: the client connects to nothing, says why, and ends.
void ClientWindow::stopForLane()
{
    setStatus(LostColor, tr("加密通道不可用，未连接"));
    m_statusLabel->setToolTip(m_control->laneProblem());
    m_connectButton->setEnabled(false);
    showMessage(tr("无法使用加密通道：%1\n未发送任何文件。若要以明文传输，请用 --no-lane 启动。")
                    .arg(m_control->laneProblem()));
    close();
}

// The address box is remembered whatever it holds (its design text in its
// source form).
void ClientWindow::closingDown(settings::ProgramSettings &settings)
{
    const QString address = m_addressBox->text();
    settings.setAddress(address == tr(AddressCaption) ? QString::fromUtf8(AddressCaption) : address);
}

void ClientWindow::setStatus(quint32 colorRef, const QString &caption)
{
    // Colour first, then the caption.
    m_statusLabel->setTextColor(colorRef);
    m_statusLabel->setCaption(caption);
}

// 按钮2 clicked: connect to the typed server address.  The connect runs in
// the background; the window keeps answering meanwhile, with the connect
// button disabled until the outcome is known.  An earlier connection goes
// at once, silently: from here on drops are refused, and the status says
// so while the new one is being made.
void ClientWindow::onConnectButtonClicked()
{
    const QString address = m_addressBox->text();
    if (address.isEmpty() || !m_control->laneProblem().isEmpty())
        return;
    // The reason a former connect failed no longer applies.
    m_statusLabel->setToolTip(QString());
    m_laneNote.clear();
    m_control->connectTo(address, m_serverChoices->portFor(address, m_port),
                         m_serverChoices->announcesNoLane(address));
    updateConnectButton();
}

void ClientWindow::connectTo(const QString &address)
{
    m_addressBox->setText(address);
    onConnectButtonClicked();
}

// 客户1 connect failed: the caption stays short, its tooltip says why and
// which server was tried.
void ClientWindow::onConnectFailed(ClientController::Failure failure)
{
    setStatus(LostColor, tr(NotConnectedCaption));
    m_statusLabel->setToolTip(connectFailureText(failure));
    updateConnectButton();
}

QString ClientWindow::connectFailureText(ClientController::Failure failure) const
{
    const QString server = m_control->serverText();
    switch (failure) {
    case ClientController::Failure::Refused:
        return tr("连接被拒绝（该端口无人监听）：%1").arg(server);
    case ClientController::Failure::HostNotFound:
        return tr("找不到该主机：%1").arg(server);
    case ClientController::Failure::TimedOut:
        return tr("连接超时：%1").arg(server);
    case ClientController::Failure::NetworkUnreachable:
        return tr("网络不可达：%1").arg(server);
    case ClientController::Failure::None:
    case ClientController::Failure::Other:
        break;
    }
    const QString detail = m_control->failureDetail();
    return detail.isEmpty() ? tr("无法连接：%1").arg(server) : tr("无法连接：%1（%2）").arg(server, detail);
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

void ClientWindow::onLaneUp(const QString &pairingCode)
{
    m_laneNote = tr("加密通道，配对码：%1").arg(pairingCode);
    m_statusLabel->setToolTip(m_laneNote);
}

// A server that had a lane before answers without one: the files still go
// (it may be an older copy), but in clear text, which is also what a
// blocked lane port would cause.
void ClientWindow::onLaneDown(const QString &reason, bool knownServer)
{
    m_laneNote = knownServer ? tr("警告：此服务器以前有加密通道，现在没有（%1），文件以明文传输").arg(reason)
                             : QString();
    if (session().isConnected())
        m_statusLabel->setToolTip(m_laneNote);
}

// Not the server recorded for this address: nothing went to it, and the
// legacy connection was closed before anything was sent on it.
void ClientWindow::onIdentityRefused(const QByteArray &recorded, const QByteArray &presented)
{
    refuseServer(tr("服务器身份已改变，未发送任何文件"),
                 tr("服务器的身份与记录的不同。\n记录的指纹：%1\n现在的指纹：%2\n"
                    "若服务器确实重装过，可在右键菜单中选择“忘记此服务器的密钥”后再连接。")
                     .arg(QString::fromLatin1(recorded), QString::fromLatin1(presented)));
}

// No server can be judged while the record of servers cannot be read.
void ClientWindow::onRecordDamaged(const QString &error)
{
    refuseServer(tr("服务器记录文件已损坏，未发送任何文件"), error);
}

void ClientWindow::refuseServer(const QString &caption, const QString &toolTip)
{
    m_laneNote.clear();
    setStatus(LostColor, caption);
    m_statusLabel->setToolTip(toolTip);
    updateConnectButton();
}

// The context menu's entry: the key recorded for the address in the
// address box goes; the next lane to it records its key anew.
void ClientWindow::forgetServerKey()
{
    const QString address = m_addressBox->text().trimmed();
    if (address.isEmpty() || address == tr(AddressCaption) || address == tr(AddressPrompt))
        return;
    QString error;
    const int removed = ClientController::forgetServer(address, &error);
    if (removed < 0)
        showMessage(tr("无法忘记%1的密钥：%2").arg(address, error));
    else if (removed == 0)
        showMessage(tr("没有记录%1的密钥").arg(address));
    else
        showMessage(tr("已忘记%1的密钥，下次连接时重新记录").arg(address));
}

QString ClientWindow::aboutNote() const
{
    const QString code = m_control->pairingCode();
    return code.isEmpty() ? QString() : tr("配对码：%1").arg(code);
}

} // namespace zelvo
