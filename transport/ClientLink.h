#pragma once

#include "TransferLink.h"

namespace zelvo {

class TcpClientUnit;

// The sender's link over the client's TCP unit.
class ClientLink : public TransferLink {
public:
    explicit ClientLink(TcpClientUnit &unit);
    bool send(const QByteArray &bytes) override;
    qint64 bytesPending() const override;
    qint64 kernelPending() const override;

private:
    TcpClientUnit &m_unit;
};

} // namespace zelvo
