#pragma once

#include <QString>

#include "TransferLink.h"

namespace zelvo {

class TcpServerUnit;

// The sender's link over the server's TCP unit: every send goes to the
// client named by the address text at the moment of the send (the client
// that connected last).
class ServerLink : public TransferLink {
public:
    // destination is read at each send, e.g. TransferState::clientAddress.
    ServerLink(TcpServerUnit &unit, const QString &destination);
    bool send(const QByteArray &bytes) override;
    qint64 bytesPending() const override;
    qint64 kernelPending() const override;

private:
    TcpServerUnit &m_unit;
    const QString &m_destination;
};

} // namespace zelvo
