#pragma once

#include <QPointer>
#include <QWidget>

#include "TransferView.h"

namespace zelvo {

struct TransferState;

// The client's transfer display.  Everything goes on to the window's units
// (status label, progress, browse button) as usual; the connect button is
// locked with them only while the connection is up.  Without a connection
// it stays usable, so that the user can connect again and let a queue run
// that a lost connection interrupted go on.
class ClientTransferView : public TransferView {
public:
    // units shows everything but the connect button; state.connected and
    // state.queueActive are read whenever the button is set.
    ClientTransferView(TransferView &units, QWidget &connectButton, const TransferState &state);

    void setTransferStatus(const QString &text) override;
    void setProgress(int percent) override;
    void resetProgress() override;
    void setTransferButtonsEnabled(bool enabled) override;
    void reportProblem(const QString &text) override;

    // Called after state.connected changed.  Lost: the connect button is
    // enabled.  Back: a queue run that is still going locks it again.
    void connectionChanged();

private:
    void updateConnectButton();

    TransferView &m_units;
    QPointer<QWidget> m_connectButton;
    const TransferState &m_state;
    bool m_locked = false; // a transfer holds the units locked
};

} // namespace zelvo
