#include "ClientWindow.h"

#include <QDir>
#include <QRect>
#include <QRegion>

#include "AboutWindow.h"
#include "ClientLink.h"
#include "ClientTransferView.h"
#include "DropExpander.h"
#include "FileReceiver.h"
#include "FileSender.h"
#include "IniFile.h"
#include "ListBoxSendQueue.h"
#include "PictureWindow.h"
#include "Platform.h"
#include "QtClock.h"
#include "TcpClientUnit.h"
#include "UnitTransferView.h"
#include "Units.h"

namespace zelvo {

namespace {

const QString SettingsFileName = QStringLiteral("记忆IP.ini");
const QString MakerWebPage = QStringLiteral("https://zelvo.example/transfer");

const QString NotConnectedCaption = QStringLiteral("未连上服务器");
const QString ConnectedCaption = QStringLiteral("已连上服务器");
constexpr quint32 StartColor = 0x00FF0000;     // blue
constexpr quint32 ConnectedColor = 0x00008000; // green
constexpr quint32 LostColor = 0x000000FF;      // red

const QString AddressPrompt = QStringLiteral("请输入服务器地址");
const QString ReceiveCutOff = QStringLiteral("连接已断开，未收完的文件已丢弃：");

} // namespace

ClientWindow::ClientWindow(ClientOptions options, QWidget *parent)
    : ui::Window(QStringLiteral("主窗口"), 339, 289, Frame::FixedWithClose, QStringLiteral(":/assets/picture1.jpg"),
                 parent),
      m_options(std::move(options))
{
    buildUnits();
    wireTransfer();

    connect(m_connectButton, &QPushButton::clicked, this, &ClientWindow::onConnectButtonClicked);
    connect(m_browseButton, &QPushButton::clicked, this, &ClientWindow::onBrowseButtonClicked);
    connect(m_tcp, &TcpClientUnit::connectionClosed, this, &ClientWindow::onConnectionClosed);
    connect(m_tcp, &TcpClientUnit::dataArrived, this, &ClientWindow::onDataArrived);
    connect(m_dropTarget, &ui::DropTarget::filesDropped, this, &ClientWindow::onFilesDropped);
    connect(m_addressBox, &ui::EditBox::pressed, this, &ClientWindow::onAddressBoxPressed);
    connect(m_expandLabel, &ui::TransparentLabel::pressed, this, &ClientWindow::onExpandLabelPressed);
    connect(m_collapseLabel, &ui::TransparentLabel::pressed, this, &ClientWindow::onCollapseLabelPressed);
    connect(m_aboutLabel, &ui::TransparentLabel::pressed, this, &ClientWindow::onAboutLabelPressed);
    // 透明标签3 pressed: nothing.
    connect(this, &ui::Window::closing, this, &ClientWindow::onClosing);
}

// The sender and the receiver go first (members, in reverse order), the
// units after them with the window.
ClientWindow::~ClientWindow() = default;

void ClientWindow::buildUnits()
{
    using ui::TransparentLabel;
    using Style = TransparentLabel::Style;

    m_addressBox = new ui::EditBox(QStringLiteral("编辑框3"), this, QRect(8, 5, 240, 32), QStringLiteral("服务器地址"),
                                   0x00606060);
    m_addressBox->setFont(ui::unitFont(QStringLiteral("宋体"), 14, 700));

    m_connectButton = new ui::Button(QStringLiteral("按钮2"), this, QRect(251, 6, 77, 32), QStringLiteral("连接"));

    m_localLabel = new TransparentLabel(QStringLiteral("透明标签4"), this, QRect(8, 40, 320, 24),
                                        QStringLiteral("ip地址\r\n"), 0x00000000);

    m_statusBox = new ui::GroupBox(QStringLiteral("分组框3"), this, QRect(8, 72, 320, 88), QString(), 0x00000000);
    m_statusLabel = new TransparentLabel(QStringLiteral("透明标签3"), m_statusBox, QRect(32, 8, 264, 24), QString(),
                                         0x00000000);
    m_dropHintLabel = new TransparentLabel(QStringLiteral("透明标签1"), m_statusBox, QRect(36, 25, 264, 40),
                                           QStringLiteral("将文件拖进来吧"), 0x00FF8080);
    m_dropHintLabel->setFont(ui::unitFont(QStringLiteral("微软雅黑"), 37, 400));

    // Created after 分组框3 so it lies over the group box's lower part.
    m_transferLabel = new TransparentLabel(QStringLiteral("透明标签2"), this, QRect(16, 125, 318, 24), QString(),
                                           0x00008000, Style::WrappedCentredTop);

    m_saveBox = new ui::GroupBox(QStringLiteral("分组框1"), this, QRect(8, 160, 320, 48), QStringLiteral("保存目录"),
                                 0x00FF8800);
    m_saveDirBox = new ui::EditBox(QStringLiteral("编辑框1"), m_saveBox, QRect(8, 15, 248, 24),
                                   ui::Platform::desktopFolder(), 0x00FFFF00, ui::EditBox::Mode::ReadOnly);
    m_saveDirBox->setBackgroundColor(0x00FFFFFF);
    m_browseButton = new ui::Button(QStringLiteral("按钮1"), m_saveBox, QRect(264, 16, 48, 24), QStringLiteral("浏览"));

    m_expandLabel = new TransparentLabel(QStringLiteral("透明标签5"), this, QRect(16, 216, 88, 24),
                                         QStringLiteral("查看进度和列表"), 0x0000FFFF);
    m_collapseLabel = new TransparentLabel(QStringLiteral("透明标签6"), this, QRect(16, 240, 96, 24),
                                           QStringLiteral("收起进度和列表"), 0x00FFFF00);
    m_aboutLabel = new TransparentLabel(QStringLiteral("透明标签7"), this, QRect(232, 232, 96, 32),
                                        QStringLiteral(" 关于"), 0x00FFFF00);
    m_aboutLabel->setFont(ui::unitFont(QStringLiteral("宋体"), 12, 400));

    m_progressBox = new ui::GroupBox(QStringLiteral("分组框2"), this, QRect(8, 272, 320, 32), QStringLiteral("进度"),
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
    m_pathList->setMask(QRegion(-1, -1, 1, 1));

    m_chunkTimer = new ui::Timer(QStringLiteral("时钟1"), this);
    m_queueTimer = new ui::Timer(QStringLiteral("时钟2"), this);
    m_dropTarget = new ui::DropTarget(QStringLiteral("拖放对象1"), this);
    m_tcp = new TcpClientUnit(this);
    m_tcp->setObjectName(QStringLiteral("客户1"));
}

void ClientWindow::wireTransfer()
{
    // A transfer locks the browse button and the connect button; the
    // connect button only while the connection is up.
    m_unitView = std::make_unique<ui::UnitTransferView>(*m_transferLabel, *m_progressBar, *m_progressBox,
                                                        QList<QWidget *>{m_browseButton});
    m_view = std::make_unique<ClientTransferView>(*m_unitView, *m_connectButton, m_state);
    m_queue = std::make_unique<ui::ListBoxSendQueue>(*m_nameList, *m_pathList);
    m_link = std::make_unique<ClientLink>(*m_tcp);
    m_clock = std::make_unique<QtClock>();
    m_sender = std::make_unique<FileSender>(m_state, *m_view, *m_link, *m_queue, *m_queueTimer, *m_chunkTimer,
                                            *m_clock);
    m_sender->setFastPace(m_options.fastPace);
    m_receiver = std::make_unique<FileReceiver>(m_state, *m_view, [this] { return m_saveDirBox->text(); });
}

QString ClientWindow::settingsPath() const
{
    QString folder = m_options.settingsFolder.isEmpty() ? ui::Platform::documentsFolder() : m_options.settingsFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + SettingsFileName;
}

void ClientWindow::startUp()
{
    if (m_options.showStartupPicture) {
        ui::PictureWindow picture(973, 540, QSize(976, 544), QStringLiteral(":/assets/picture2.jpg"));
        picture.runModal();
    }

    m_progressBox->hide();

    m_state.localAddress = ui::Platform::localIPv4Address();
    m_localLabel->setCaption(QStringLiteral("Zelvo传输客户端IP:") + m_state.localAddress);

    ui::Platform::applyThemedLook();

    setWindowTitle(QStringLiteral("Zelvo传输客户端:"));

    setStatus(StartColor, NotConnectedCaption);

    m_dropTarget->registerWindow(this);
    m_dropTarget->setAcceptFiles(true);

    const ui::IniFile settings(settingsPath());
    m_state.rememberedAddress = settings.read(QStringLiteral("1"), QStringLiteral("1"));
    m_state.rememberedSaveDir = settings.read(QStringLiteral("2"), QStringLiteral("2"));
    if (!m_state.rememberedAddress.isEmpty())
        m_addressBox->setText(m_state.rememberedAddress);
    if (!m_state.rememberedSaveDir.isEmpty())
        m_saveDirBox->setText(m_state.rememberedSaveDir);
}

void ClientWindow::setStatus(quint32 colorRef, const QString &caption)
{
    // Colour first, then the caption.
    m_statusLabel->setTextColor(colorRef);
    m_statusLabel->setCaption(caption);
}

void ClientWindow::showMessage(const QString &text)
{
    if (m_options.messageBox)
        m_options.messageBox(text);
    else
        ui::Platform::messageBox(text);
}

// 按钮2 clicked: connect to the typed server address.
void ClientWindow::onConnectButtonClicked()
{
    const QString address = m_addressBox->text();
    if (address.isEmpty())
        return;
    if (m_tcp->connectTo(address, m_options.port)) {
        setStatus(ConnectedColor, ConnectedCaption);
        m_state.connected = true;
        m_receiver->connectionChanged();
        // A file cut off by a lost connection goes out again from its start:
        // the server has seen nothing of it on this connection and would
        // discard the rest coming without its name.
        if (m_sender->isSendingFile())
            m_sender->restartCurrentFile();
    } else {
        setStatus(LostColor, NotConnectedCaption);
        m_state.connected = false;
    }
    m_view->connectionChanged();
}

// 客户1 connection closed: show it and stop the chunk ticks from sending.
// A file being received is given up, since its end message cannot come on
// a closed connection; a queue run waits for the next connection, and the
// connect button is usable meanwhile.
void ClientWindow::onConnectionClosed()
{
    setStatus(LostColor, NotConnectedCaption);
    m_state.connected = false;
    m_receiver->connectionChanged();
    if (m_state.receiving)
        m_receiver->abandon(ReceiveCutOff + m_state.receiveName);
    m_view->connectionChanged();
}

// 客户1 data arrived.
void ClientWindow::onDataArrived(const QByteArray &arrival)
{
    m_receiver->handleArrival(arrival);
}

// 按钮1 clicked: choose the save directory.
void ClientWindow::onBrowseButtonClicked()
{
    const QString title = QStringLiteral("修改保存目录");
    m_state.chosenFolder = m_options.chooseFolder ? m_options.chooseFolder(this, title)
                                                  : ui::Platform::chooseFolder(this, title);
    if (m_state.chosenFolder.isEmpty())
        return;
    if (m_state.chosenFolder.endsWith(QLatin1Char('/')))
        m_saveDirBox->setText(m_state.chosenFolder);
    else
        m_saveDirBox->setText(m_state.chosenFolder + QLatin1Char('/'));
}

// 拖放对象1 files dropped: queue every dropped file (a folder gives every
// file below it) and start the queue run.
void ClientWindow::onFilesDropped(const QString &text)
{
    if (!m_state.connected) {
        showMessage(QStringLiteral("无连接"));
        return;
    }
    if (m_state.receiving) {
        showMessage(QStringLiteral("请等待文件接收完毕再操作"));
        return;
    }

    QStringList problems;
    const QList<QueueEntry> entries = DropExpander::expand(DropExpander::splitDropText(text), &problems);
    for (const QueueEntry &entry : entries)
        m_queue->append(entry.name, entry.path);
    if (!entries.isEmpty()) {
        m_state.droppedName = entries.last().name;
        m_sender->startQueueRun();
    }
    // Said after the run has started: the box waits for the user, the
    // sender does not.
    if (!problems.isEmpty())
        showMessage(problems.join(QLatin1Char('\n')));
}

// 编辑框3 left button pressed: clear the address prompt.
void ClientWindow::onAddressBoxPressed()
{
    const QString text = m_addressBox->text();
    if (text == AddressPrompt || text.isEmpty()) {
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
    ui::AboutWindow about(928, 544, QStringLiteral(":/assets/picture3.jpg"), QRect(16, 488, 160, 48),
                          QRect(776, 472, 144, 56), MakerWebPage);
    if (m_options.openWebAddress)
        about.setWebOpener(m_options.openWebAddress);
    about.runModal();
}

// The window is about to go: remember the address and the save directory,
// whatever they hold.
void ClientWindow::onClosing()
{
    ui::IniFile settings(settingsPath());
    settings.write(QStringLiteral("1"), QStringLiteral("1"), m_addressBox->text());
    settings.write(QStringLiteral("2"), QStringLiteral("2"), m_saveDirBox->text());
}

} // namespace zelvo
