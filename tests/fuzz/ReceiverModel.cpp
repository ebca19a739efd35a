#include "ReceiverModel.h"

#include "GbkCodec.h"
#include "TransferMessages.h"

namespace zelvo::fuzz {

namespace {

const QByteArray NameMarker("wjm12345");
const QByteArray SizeMarker("sjcd12345");
const QByteArray EndMessage("fswb12345");
constexpr qsizetype MaxComponentBytes = 255;

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

} // namespace

QStringList ReceiverModel::nameParts(const QByteArray &wireName)
{
    const std::optional<QString> name = GbkCodec::decode(wireName);
    if (!name || name->isEmpty())
        return {};
    QStringList parts{QString()};
    for (const QChar c : *name) {
        if (isControl(c))
            return {};
        if (c == QLatin1Char('\\') || c == QLatin1Char('/'))
            parts.append(QString());
        else
            parts.last().append(c);
    }
    const QString &first = parts.first();
    if (first.size() >= 2 && isAsciiLetter(first.at(0)) && first.at(1) == QLatin1Char(':'))
        return {};
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")
            || part.toUtf8().size() > MaxComponentBytes)
            return {};
    }
    return parts;
}

ReceiverModel::Step ReceiverModel::finish()
{
    Step step;
    step.end = true;
    step.write = m_receiving && m_usable;
    step.parts = m_parts;
    step.content = m_content;
    m_receiving = false;
    return step;
}

void ReceiverModel::connectionLost()
{
    m_sameConnection = false;
    m_receiving = false;
    m_content.clear();
    m_size.reset();
}

// The last chunk joined with the end message: the marker stands exactly
// where the announced content ends.
bool ReceiverModel::joinedEnd(const QByteArray &arrival) const
{
    const qint64 have = m_content.size();
    return m_receiving && m_size && *m_size >= have && arrival.endsWith(EndMessage)
           && qint64(arrival.size()) - EndMessage.size() == *m_size - have;
}

ReceiverModel::Step ReceiverModel::arrive(const QByteArray &arrival)
{
    if (m_receiving && m_size && m_sameConnection && m_content.size() < *m_size) {
        // Inside the announced content: markers are content.
        if (arrival == EndMessage)
            return finish();
        if (joinedEnd(arrival)) {
            m_content.append(arrival.chopped(EndMessage.size()));
            return finish();
        }
        m_content.append(arrival);
        return {};
    }
    const qsizetype zero = arrival.indexOf('\0');
    const QByteArray text = zero < 0 ? arrival : arrival.left(zero);
    if (text.startsWith(NameMarker)) {
        m_receiving = true;
        m_sameConnection = true;
        m_content.clear();
        m_size.reset();
        m_parts = nameParts(text.mid(NameMarker.size()));
        m_usable = !m_parts.isEmpty();
        Step step;
        step.name = true;
        step.parts = m_parts;
        return step;
    }
    if (text.startsWith(SizeMarker)) {
        if (m_receiving)
            m_size = TransferMessages::parseSize(text.mid(SizeMarker.size()));
        return {};
    }
    if (text == EndMessage)
        return finish();
    if (!m_receiving)
        return {}; // content without a file: dropped
    if (joinedEnd(arrival)) {
        m_content.append(arrival.chopped(EndMessage.size()));
        return finish();
    }
    m_content.append(arrival);
    return {};
}

} // namespace zelvo::fuzz
