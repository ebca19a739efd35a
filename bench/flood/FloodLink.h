#pragma once

#include "TransferLink.h"

namespace zelvo::bench {

// The connection the flood comes in on: takes whatever the session sends
// back (nothing, for a receiving session) and has nothing pending.
class FloodLink : public TransferLink {
public:
    bool send(const QByteArray &bytes) override;
    qint64 bytesPending() const override;
    qint64 kernelPending() const override;

    qint64 sent = 0;
};

} // namespace zelvo::bench
