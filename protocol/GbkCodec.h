#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace zelvo {

// Texts on the wire are GBK (code page 936); local texts are Unicode.
class GbkCodec {
public:
    // Nothing when a character has no GBK form (never a silent "?").
    static std::optional<QByteArray> encode(const QString &text);
    // Nothing when the bytes are not valid GBK.
    static std::optional<QString> decode(const QByteArray &bytes);
    // For showing bytes that may not be valid GBK: the exact text when they
    // are, otherwise a best effort with replacement characters.
    static QString decodeForDisplay(const QByteArray &bytes);
};

} // namespace zelvo
