#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace zelvo {

// What one arrival on the connection is taken for.
enum class MessageKind { Name, Size, End, Data };

struct ClassifiedArrival {
    MessageKind kind = MessageKind::Data;
    QByteArray name; // Name: the GBK bytes of the file name
    qint64 size = 0; // Size: the announced size
};

// Composes the four transfer messages and tells arrivals apart.
class TransferMessages {
public:
    static constexpr int ChunkSize = 102400;

    static QByteArray nameMarker() { return QByteArrayLiteral("wjm12345"); }
    static QByteArray sizeMarker() { return QByteArrayLiteral("sjcd12345"); }
    static QByteArray endMessage() { return QByteArrayLiteral("fswb12345"); }

    // "wjm12345" followed by the name's GBK bytes.
    static QByteArray nameMessage(const QByteArray &gbkName);
    // "sjcd12345" followed by the size in plain decimal.
    static QByteArray sizeMessage(qint64 size);

    // The bytes of an arrival up to, not including, its first zero byte.
    static QByteArray textForm(const QByteArray &arrival);
    // Name, size, end or data, tested in that order on the text form.
    static ClassifiedArrival classify(const QByteArray &arrival);
    // Reads the text after the size marker as a signed decimal number.
    static qint64 parseSize(const QByteArray &text);
};

} // namespace zelvo
