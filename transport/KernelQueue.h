#pragma once

#include <QtGlobal>

namespace zelvo {

// What the kernel still holds for one TCP connection, and how much it lets
// a connection hold.
class KernelQueue {
public:
    // Bytes in the send queue of the socket descriptor (unsent or not yet
    // acknowledged by the peer); 0 for an invalid descriptor or when the
    // system cannot say.
    static qint64 outgoing(qintptr descriptor);
    // The largest receive buffer a program may set on a socket
    // (net.core.rmem_max); 0 when the system cannot say.
    static qint64 largestReceiveBuffer();
};

} // namespace zelvo
