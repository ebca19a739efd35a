#pragma once

#include <QString>

#include "Connection.h"
#include "Peer.h"
#include "ProgramWindow.h"
#include "ServerController.h"
#include "ServerOptions.h"

namespace zelvo {


namespace ui {
class GroupBox;
class TransparentLabel;
class TrayKeeper;
} // namespace ui

// The server's main window: its units and the handlers of their events, a
// view of the server's controller, which listens from the moment the
// window exists and whose session moves files to and from the clients.
class ServerWindow : public ui::ProgramWindow {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 340;
    static constexpr int DesignHeight = 327;

    explicit ServerWindow(ServerOptions options = {}, QWidget *parent = nullptr);
    ~ServerWindow() override;

    // The tray choice and the autostart entry.
    ui::TrayKeeper &trayKeeper() { return *m_trayKeeper; }

    // The address text of the client sends went to last; it stays known
    // after the client left.
    QString destinationAddress() const { return m_destinationAddress; }

    static QString statusTextForClient(const QString &clientAddress);
    static QString portTakenText(quint16 port);

private:
    static Design design();
    Units buildUnits();
    void startingUp(const settings::ProgramSettings &settings) override;
    void showListening();
    void showPortTaken();
    // The destination changed: the status label shows the client sends go
    // to, or that there is none.
void showDestination(Peer *peer);
    // The status label's tooltip: the destination's pairing code, if it has
    // a lane.
    void showPairingCode();
    QString aboutNote() const override;

    ServerController *m_control; // a child, let go by the destructor
    QString m_destinationAddress;

    ui::TransparentLabel *m_localLabel = nullptr;     // 透明标签4
    ui::GroupBox *m_statusBox = nullptr;              // 分组框3
    ui::TransparentLabel *m_statusLabel = nullptr;    // 透明标签3
    ui::TransparentLabel *m_dropHintLabel = nullptr;  // 透明标签1
    ui::GroupBox *m_saveBox = nullptr;                // 分组框1
    ui::TrayKeeper *m_trayKeeper = nullptr;
};

} // namespace zelvo
