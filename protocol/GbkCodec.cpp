#include "GbkCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace zelvo {

namespace {

// Qt's converter knows GBK when it is built with ICU; glibc's iconv knows
// the same table as CP936.  Both are checked for errors: Qt puts "?" for a
// character it cannot convert, iconv stops with EILSEQ.
std::optional<QByteArray> iconvConvert(const char *to, const char *from, const QByteArray &in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray out;
    out.resize(in.size() * 4 + 16);
    char *inPtr = const_cast<char *>(in.constData());
    size_t inLeft = size_t(in.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1)) {
            ok = false; // EILSEQ, EINVAL (cut character) or E2BIG (cannot happen: 4x room)
            break;
        }
    }
    if (ok && iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == size_t(-1))
        ok = false;
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.truncate(int(outPtr - out.data()));
    return out;
}

} // namespace

std::optional<QByteArray> GbkCodec::encode(const QString &text)
{
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    if (!encoder.isValid())
        return iconvConvert("CP936", "UTF-8", text.toUtf8());
    QByteArray out = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    // A lone surrogate or a character that the table only maps one way
    // would not come back as itself on the other side.
    const auto back = decode(out);
    if (!back || *back != text)
        return std::nullopt;
    return out;
}

std::optional<QString> GbkCodec::decode(const QByteArray &bytes)
{
    // 0xFF is neither a lead nor a second byte in GBK; Qt's table still
    // maps it to a private-use character as Windows does.
    if (bytes.contains('\xff'))
        return std::nullopt;
    // Below 0x80 GBK is ASCII, one byte a character: most names need no
    // table at all.
    if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) {
        const auto utf8 = iconvConvert("UTF-8", "CP936", bytes);
        if (!utf8)
            return std::nullopt;
        return QString::fromUtf8(*utf8);
    }
    QString out = decoder.decode(bytes);
    if (decoder.hasError() || out.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    return out;
}

QString GbkCodec::decodeForDisplay(const QByteArray &bytes)
{
    if (const auto exact = decode(bytes))
        return *exact;
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    if (decoder.isValid())
        return decoder.decode(bytes);
    return QString::fromLatin1(bytes);
}

} // namespace zelvo
