#pragma once

#include <memory>

#include "ClientOptions.h"
#include "Window.h"

namespace zelvo {

class FileReceiver;
class FileSender;
class QtClock;
class TcpClientUnit;
class TransferSession;

namespace discovery {
class ServiceBrowser;
}

namespace ui {
class AddressHistory;
class ServerChoices;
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
} // namespace ui

// The client's main window: its units as laid out at design time and the
// handlers of their events, wired to the transfer session that moves files
// over the connection to the server.  Construct it, call startUp(), then
// show() it.
class ClientWindow : public ui::Window {
    Q_OBJECT
public:
    static constexpr int CollapsedHeight = 294;
    static constexpr int ExpandedHeight = 550;

    explicit ClientWindow(ClientOptions options = ClientOptions(), QWidget *parent = nullptr);
    ~ClientWindow() override;

    // The window's created handler: start-up picture (when enabled), then
    // captions, themed look, drop target and the remembered settings.
    void startUp();

    // Puts address in the address box and connects, as a press of the
    // connect button does.
    void connectTo(const QString &address);

    // The settings file "记忆IP.ini" in the settings folder.
    QString settingsPath() const;

    TransferSession &session() { return *m_session; }
    FileSender &fileSender();
    TcpClientUnit &clientUnit() { return *m_tcp; }
    ui::TransferSessionView &sessionView() { return *m_sessionView; }
    // The context menu and the shortcuts that send without dragging.
    ui::SendActions &sendActions() { return *m_sendActions; }
    // Notifications and the taskbar progress.
    ui::DesktopFeedback &desktopFeedback() { return *m_desktopFeedback; }
    // The server addresses connected to, offered while typing an address.
    ui::AddressHistory &addressHistory() { return *m_addressHistory; }
    // The address box's drop-down: found servers, then the history.
    ui::ServerChoices &serverChoices() { return *m_serverChoices; }

    // The computer's own address as shown, and what the settings file held
    // at start-up.
    QString localAddress() const { return m_localAddress; }
    QString rememberedAddress() const { return m_rememberedAddress; }
    QString rememberedSaveDir() const { return m_rememberedSaveDir; }
    // The result of the last folder dialog; empty when it was cancelled.
    QString chosenFolder() const { return m_chosenFolder; }

private:
    void buildUnits();
    void wireTransfer();
    void wireDesktop();
    void showMessage(const QString &text);
    void setStatus(quint32 colorRef, const QString &caption);
    void updateConnectButton();
    // Why the last connect failed, with the server tried.
    QString connectFailureText() const;

    void onConnectButtonClicked();            // 按钮2 clicked
    void onConnected();                       // 客户1 connected
    void onConnectFailed();                   // 客户1 connect failed
    void onBrowseButtonClicked();             // 按钮1 clicked
    void onConnectionClosed();                // 客户1 connection closed
    void onAddressBoxPressed();               // 编辑框3 left button pressed
    void onExpandLabelPressed();              // 透明标签5 left button pressed
    void onCollapseLabelPressed();            // 透明标签6 left button pressed
    void onAboutLabelPressed();               // 透明标签7 left button pressed
    void onClosing();                         // the window is about to go: save the settings

    ClientOptions m_options;
    QString m_localAddress;
    QString m_rememberedAddress;
    QString m_rememberedSaveDir;
    QString m_chosenFolder;
    QString m_settingsSaveDir; // what the settings file keeps as the save directory

    // Units; children of the window (or of their group box).
    ui::EditBox *m_addressBox = nullptr;          // 编辑框3
    ui::Button *m_connectButton = nullptr;        // 按钮2
    ui::TransparentLabel *m_localLabel = nullptr; // 透明标签4
    ui::GroupBox *m_statusBox = nullptr;          // 分组框3
    ui::TransparentLabel *m_statusLabel = nullptr;   // 透明标签3
    ui::TransparentLabel *m_dropHintLabel = nullptr; // 透明标签1
    ui::TransparentLabel *m_transferLabel = nullptr; // 透明标签2
    ui::GroupBox *m_saveBox = nullptr;            // 分组框1
    ui::EditBox *m_saveDirBox = nullptr;          // 编辑框1
    ui::Button *m_browseButton = nullptr;         // 按钮1
    ui::TransparentLabel *m_expandLabel = nullptr;   // 透明标签5
    ui::TransparentLabel *m_collapseLabel = nullptr; // 透明标签6
    ui::TransparentLabel *m_aboutLabel = nullptr;    // 透明标签7
    ui::GroupBox *m_progressBox = nullptr;        // 分组框2
    ui::ProgressBar *m_progressBar = nullptr;     // 进度条1
    ui::ListBox *m_nameList = nullptr;            // 列表框1
    ui::ListBox *m_pathList = nullptr;            // 列表框2
    ui::Timer *m_chunkTimer = nullptr;            // 时钟1
    ui::Timer *m_queueTimer = nullptr;            // 时钟2
    ui::DropTarget *m_dropTarget = nullptr;       // 拖放对象1
    TcpClientUnit *m_tcp = nullptr;               // 客户1

    // The transfer machinery; declared in dependency order so the session
    // goes first, while the clock and the timers it uses still exist.
    std::unique_ptr<QtClock> m_clock;
    std::unique_ptr<TransferSession> m_session;
    std::unique_ptr<ui::TransferSessionView> m_sessionView;
    // Children of the window, made after the session view they work on.
    ui::SendActions *m_sendActions = nullptr;
    ui::DesktopFeedback *m_desktopFeedback = nullptr;
    ui::AddressHistory *m_addressHistory = nullptr;
    discovery::ServiceBrowser *m_serverBrowser = nullptr;
    ui::ServerChoices *m_serverChoices = nullptr;
};

} // namespace zelvo
