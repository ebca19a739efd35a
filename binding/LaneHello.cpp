/*
 * Writes a hello naming an address and port, and reads the address back out of one: it travels as
 * the 16 bytes of its IPv6 form.
 */
#include "LaneHello.h"

#include <cstring>

#include "Connection.h"
#include "LaneFrameWriter.h"

namespace zelvo {

QByteArray LaneHello::frame(const QHostAddress &address, quint16 port)
{
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    lane::Hello hello;
    hello.clientAddress = QByteArray(reinterpret_cast<const char *>(bytes.c), sizeof bytes.c);
    hello.clientPort = port;
    return LaneFrameWriter::hello(hello);
}

QHostAddress LaneHello::address(const lane::Hello &hello)
{
    Q_IPV6ADDR bytes;
    // Any other length names no address: a null one, equal to no peer's.
    if (hello.clientAddress.size() != qsizetype(sizeof bytes.c))
        return {};
    std::memcpy(bytes.c, hello.clientAddress.constData(), sizeof bytes.c);
    return Connection::plainAddress(QHostAddress(bytes));
}

} // namespace zelvo
