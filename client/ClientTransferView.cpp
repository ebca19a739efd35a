/*
 * Forwards display calls to the window's units and sets the connect button. The button is disabled
 * only while a transfer holds the units locked and the connection is up.
 */
#include "ClientTransferView.h"

#include "TransferState.h"

namespace zelvo {

ClientTransferView::ClientTransferView(TransferView &units, QWidget &connectButton, const TransferState &state)
    : m_units(units)
    , m_connectButton(&connectButton)
    , m_state(state)
{
}

void ClientTransferView::setTransferStatus(const QString &text)
{
    m_units.setTransferStatus(text);
}

void ClientTransferView::setProgress(int percent)
{
    m_units.setProgress(percent);
}

void ClientTransferView::resetProgress()
{
    m_units.resetProgress();
}

void ClientTransferView::setTransferButtonsEnabled(bool enabled)
{
    m_units.setTransferButtonsEnabled(enabled);
    m_locked = !enabled;
    updateConnectButton();
}

void ClientTransferView::reportProblem(const QString &text)
{
    m_units.reportProblem(text);
}

void ClientTransferView::connectionChanged()
{
    // Reconnecting while a queue run is still active locks the button again.
    if (m_state.connected && m_state.queueActive)
        m_locked = true;
    updateConnectButton();
}

void ClientTransferView::updateConnectButton()
{
    // Locked and disconnected gives enabled; locked and connected gives disabled. The QPointer is
    // null once the button is destroyed.
    if (m_connectButton)
        m_connectButton->setEnabled(!m_locked || !m_state.connected);
}

} // namespace zelvo
