#pragma once

#include <QByteArray>

#include "TransferLink.h"

namespace zelvo::test {

// A connection that takes every byte at once and keeps the last sends, for
// window tests that need a session to be connected without a peer.
class SinkLink : public TransferLink {
public:
    bool send(const QByteArray &bytes) override
    {
        sent += bytes.size();
        return true;
    }
    qint64 bytesPending() const override { return 0; }
    qint64 kernelPending() const override { return 0; }

    qint64 sent = 0;
};

} // namespace zelvo::test
