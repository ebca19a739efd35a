#pragma once

#include <memory>

#include <QPointer>
#include <QString>

#include "Connection.h"
#include "ServerOptions.h"
#include "Window.h"

namespace zelvo {

class FileReceiver;
class FileSender;
class QtClock;
class TcpServerUnit;
class TransferLink;
class TransferSession;

namespace ui {
class Button;
class DesktopFeedback;
class DropTarget;
class EditBox;
class GroupBox;
class ListBox;
class ProgressBar;
class SendActions;
class Timer;
class TransferSessionView;
class TransparentLabel;
class TrayKeeper;
} // namespace ui

// The server's main window: its units, the TCP server unit that listens
// from the moment the window exists, and the handlers of their events,
// wired to the transfer session that moves files to and from the clients.
class ServerWindow : public ui::Window {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 340;
    static constexpr int DesignHeight = 327;
    static constexpr int ExpandedHeight = 550;
    static constexpr int CollapsedHeight = 294;

    explicit ServerWindow(ServerOptions options = {}, QWidget *parent = nullptr);
    ~ServerWindow() override;

    // Main window created: shows the start-up picture (when the options
    // ask for it), then sets the captions, the look, the drop target, the
    // status label and the save directory from the settings file.
    void startUp();

    TransferSession &session() { return *m_session; }
    TcpServerUnit &serverUnit() { return *m_server; }
    FileSender &sender();
    ui::TransferSessionView &sessionView() { return *m_sessionView; }
    // The context menu and the shortcuts that send without dragging.
    ui::SendActions &sendActions() { return *m_sendActions; }
    // Notifications and the taskbar progress.
    ui::DesktopFeedback &desktopFeedback() { return *m_desktopFeedback; }
    // The tray choice and the autostart entry.
    ui::TrayKeeper &trayKeeper() { return *m_trayKeeper; }

    // The client every send goes to (the one that entered last); nullptr
    // once it has left.  Its address text stays known after it left.
    Connection *destination() const { return m_destination; }
    QString destinationAddress() const { return m_destinationAddress; }
    // The computer's own address as shown, the save directory the settings
    // file held at start-up and the result of the last folder dialog.
    QString localAddress() const { return m_localAddress; }
    QString rememberedSaveDir() const { return m_rememberedSaveDir; }
    QString chosenFolder() const { return m_chosenFolder; }
    // Full path of the settings file.
    QString settingsPath() const;

    static QString statusTextForClient(const QString &clientAddress);
    static QString portTakenText(quint16 port);

private:
    void buildUnits();
    void wireTransfer();
    void wireDesktop();
    void showListening();
    void showPortTaken();
    void announce();

    // Handlers, named by unit and event.
    void onWindowClosing();                                // window: about to be destroyed
    void onServerClientEntered(Connection *client);        // 服务器1: client entered
    void onServerClientLeft(Connection *client);           // 服务器1: client left
    void onBrowseButtonClicked();                          // 按钮1: clicked
    void showDestination(TransferLink *link);
    void onExpandLabelPressed();                           // 透明标签5: left button pressed
    void onCollapseLabelPressed();                         // 透明标签6: left button pressed
    void onAboutLabelPressed();                            // 透明标签7: left button pressed

    void showMessage(const QString &text);

    ServerOptions m_options;
    QPointer<Connection> m_destination;
    QString m_destinationAddress;
    QString m_localAddress;
    QString m_rememberedSaveDir;
    QString m_chosenFolder;
    QString m_settingsSaveDir; // what the settings file keeps as the save directory

    ui::TransparentLabel *m_addressLabel = nullptr;   // 透明标签4
    ui::TransparentLabel *m_transferLabel = nullptr;  // 透明标签2
    ui::GroupBox *m_statusBox = nullptr;              // 分组框3
    ui::TransparentLabel *m_statusLabel = nullptr;    // 透明标签3
    ui::TransparentLabel *m_dropHintLabel = nullptr;  // 透明标签1
    ui::GroupBox *m_saveBox = nullptr;                // 分组框1
    ui::EditBox *m_saveDirEdit = nullptr;             // 编辑框1
    ui::Button *m_browseButton = nullptr;             // 按钮1
    ui::TransparentLabel *m_aboutLabel = nullptr;     // 透明标签7
    ui::TransparentLabel *m_expandLabel = nullptr;    // 透明标签5
    ui::TransparentLabel *m_collapseLabel = nullptr;  // 透明标签6
    ui::GroupBox *m_progressBox = nullptr;            // 分组框2
    ui::ProgressBar *m_progressBar = nullptr;         // 进度条1
    ui::ListBox *m_nameList = nullptr;                // 列表框1
    ui::ListBox *m_pathList = nullptr;                // 列表框2
    ui::Timer *m_chunkTimer = nullptr;                // 时钟1
    ui::Timer *m_queueTimer = nullptr;                // 时钟2
    ui::DropTarget *m_dropTarget = nullptr;           // 拖放对象1
    TcpServerUnit *m_server = nullptr;                // 服务器1

    // Declared after the units they work on and destroyed before them.
    std::unique_ptr<QtClock> m_clock;
    std::unique_ptr<TransferSession> m_session;
    std::unique_ptr<ui::TransferSessionView> m_sessionView;
    // Children of the window, made after the session view they work on.
    ui::SendActions *m_sendActions = nullptr;
    ui::DesktopFeedback *m_desktopFeedback = nullptr;
    ui::TrayKeeper *m_trayKeeper = nullptr;
};

} // namespace zelvo
