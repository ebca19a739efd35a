#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace zelvo {

// Composes the four messages of the legacy wire; LegacyWireReader reads them.
class TransferMessages {
public:
    static constexpr int ChunkSize = 102400;

    static constexpr QByteArrayView NameMarker{"wjm12345"};
    static constexpr QByteArrayView SizeMarker{"sjcd12345"};
    static constexpr QByteArrayView EndMarker{"fswb12345"};

    static QByteArray nameMarker() { return NameMarker.toByteArray(); }
    static QByteArray sizeMarker() { return SizeMarker.toByteArray(); }
    static QByteArray endMessage() { return EndMarker.toByteArray(); }

    // "wjm12345" followed by the name's GBK bytes.
    static QByteArray nameMessage(const QByteArray &gbkName);
    // "sjcd12345" followed by the size in plain decimal.
    static QByteArray sizeMessage(qint64 size);
};

} // namespace zelvo
