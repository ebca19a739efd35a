#pragma once

#include "ClientController.h"
#include "ClientOptions.h"
#include "ProgramWindow.h"

namespace zelvo {


namespace discovery {
class ServiceBrowser;
}

namespace ui {
class AddressHistory;
class GroupBox;
class ServerChoices;
class TransparentLabel;
} // namespace ui

// The client's main window: its units as laid out at design time and the
// handlers of their events, a view of the client's controller, whose
// session moves files over the connection to the server.  Construct it,
// call startUp(), then show() it.
class ClientWindow : public ui::ProgramWindow {
    Q_OBJECT
public:
    explicit ClientWindow(ClientOptions options = ClientOptions(), QWidget *parent = nullptr);
    ~ClientWindow() override;

    // Puts address in the address box and connects, as a press of the
    // connect button does.
    void connectTo(const QString &address);

    // The server addresses connected to, offered while typing an address.
    ui::AddressHistory &addressHistory() { return *m_addressHistory; }
    // The address box's drop-down: found servers, then the history.
    ui::ServerChoices &serverChoices() { return *m_serverChoices; }

    // What the settings file held at start-up.
    QString rememberedAddress() const { return m_rememberedAddress; }

private:
    static Design design();
    Units buildUnits();
    void startingUp(const settings::ProgramSettings &settings) override;
    void closingDown(settings::ProgramSettings &settings) override;
    void setStatus(quint32 colorRef, const QString &caption);
    void updateConnectButton();
    // Why the last connect failed, with the server tried.
    QString connectFailureText(ClientController::Failure failure) const;

    void onConnectButtonClicked();            // 按钮2 clicked
    void onConnectFailed(ClientController::Failure failure); // 客户1 connect failed
    void onAddressBoxPressed();               // 编辑框3 left button pressed
    void onLaneUp(const QString &pairingCode);
    void onLaneDown(const QString &reason, bool knownServer);
    void onIdentityRefused(const QByteArray &recorded, const QByteArray &presented);
    void onRecordDamaged(const QString &error);
    // Nothing went to the server: the status says why in red.
    void refuseServer(const QString &caption, const QString &toolTip);
    // The lane is wanted and cannot be had: says why and closes the window.
    void stopForLane();
    void forgetServerKey();                   // the context menu's entry
    QString aboutNote() const override;

    quint16 m_port;
    QString m_rememberedAddress;
    ClientController *m_control; // a child, let go by the destructor

    // Units; children of the window (or of their group box).
    ui::EditBox *m_addressBox = nullptr;          // 编辑框3
    ui::Button *m_connectButton = nullptr;        // 按钮2
    ui::GroupBox *m_statusBox = nullptr;          // 分组框3
    ui::TransparentLabel *m_statusLabel = nullptr;   // 透明标签3
    ui::TransparentLabel *m_dropHintLabel = nullptr; // 透明标签1
    ui::GroupBox *m_saveBox = nullptr;            // 分组框1
    QString m_laneNote;                           // the status tooltip's word on the lane
    // A child of the window, made once the settings path is known.
    ui::AddressHistory *m_addressHistory = nullptr;
    discovery::ServiceBrowser *m_serverBrowser = nullptr;
    ui::ServerChoices *m_serverChoices = nullptr;
};

} // namespace zelvo
