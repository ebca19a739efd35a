#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include "LaneFrames.h"

namespace zelvo {

// The hello that opens each direction of a lane: it names the legacy
// connection the lane belongs to by the client's end of it (as the client
// sees it in its own hello, as the server sees it in the server's).  The
// lane's LaneLink reads it; this writes it and reads its address.
class LaneHello {
public:
    // The whole hello frame naming address and port.
    static QByteArray frame(const QHostAddress &address, quint16 port);

    // The address a hello names, IPv4 in its plain form.
    static QHostAddress address(const lane::Hello &hello);

    // Bytes of a hello frame.
    static constexpr qsizetype FrameBytes = lane::HelloFrameBytes;
    // Most bytes the server keeps of a lane before it is tied: a client
    // sends only its hello until the server's has come.  (The server sends
    // its files right after its hello: the client reads the hello from the
    // first bytes, whatever follows.)
    static constexpr qsizetype MaxEarlyBytes = 64 * 1024;
};

} // namespace zelvo
