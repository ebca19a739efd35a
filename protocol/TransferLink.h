#pragma once

#include <QByteArray>

namespace zelvo {

// The connection as the sender sees it: each program adapts its TCP unit
// (the client's connection, or the server's connection to clientAddress).
class TransferLink {
public:
    virtual ~TransferLink() = default;
    // Hands every byte to the connection and pushes it towards the system
    // at once (no coalescing with a later send).  False when there is no
    // connection; the sender does not depend on the result.
    virtual bool send(const QByteArray &bytes) = 0;
    // Bytes handed to send() that still wait in the program's own buffer.
    virtual qint64 bytesPending() const = 0;
    // Bytes the kernel still holds unsent or unacknowledged for this
    // connection (SIOCOUTQ); 0 when unknown.
    virtual qint64 kernelPending() const = 0;
    // Stops (held) or resumes handing arrivals over, so a peer sending
    // faster than the disk takes it waits in its own socket instead of the
    // receiver waiting.  A link that cannot hold ignores it: the disk side
    // then bounds memory by waiting itself.
    virtual void holdReading(bool held) { (void)held; }
    // Closes the connection at once; its close is reported the way the
    // program's connections report it.  A link that cannot close ignores it.
    virtual void abort() {}
};

} // namespace zelvo
