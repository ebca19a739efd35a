#pragma once

#include <QHostAddress>
#include <QTcpServer>

namespace zelvo::test {

// A port P such that P and P + 1 (a program's legacy and lane ports) were
// both free a moment ago.
inline quint16 freePortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        QTcpServer second;
        if (first.listen(QHostAddress::Any, 0) && first.serverPort() < 65535
            && second.listen(QHostAddress::Any, first.serverPort() + 1))
            return first.serverPort();
    }
    return 0;
}

} // namespace zelvo::test
