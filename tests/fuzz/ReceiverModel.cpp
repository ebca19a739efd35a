#include "ReceiverModel.h"

#include <algorithm>

#include "GbkCodec.h"
#include "LegacyWireReader.h"

namespace zelvo::fuzz {

namespace {

constexpr qsizetype MaxComponentBytes = 255;

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// GBK keeps ASCII as it is; only other bytes need the converter, which is
// slow to set up.
std::optional<QString> decodeName(const QByteArray &wireName)
{
    for (const char c : wireName) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return GbkCodec::decode(wireName);
    }
    return QString::fromLatin1(wireName);
}

QStringList partsOf(const std::optional<QString> &name)
{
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

} // namespace

QStringList ReceiverModel::nameParts(const QByteArray &wireName)
{
    if (wireName.size() > LegacyWireReader::MaxNameBytes)
        return {};
    return partsOf(decodeName(wireName));
}

QString ReceiverModel::shownName(const QByteArray &wireName)
{
    const std::optional<QString> decoded = decodeName(wireName);
    return decoded ? *decoded : GbkCodec::decodeForDisplay(wireName);
}

ReceiverModel::ReceiverModel(const SenderScript &script) : m_script(script)
{
    int connections = 1;
    for (const SenderScript::Event &event : script.events)
        connections = std::max(connections, event.connection + 1);
    for (const SenderScript::File &file : script.files) {
        m_relative.append(nameParts(file.name).join(QLatin1Char('/')));
        connections = std::max(connections, file.connection + 1);
    }
    m_accepted.fill(-1, script.files.size());
    m_placed.fill(false, script.files.size());
    m_refusedOn.fill(false, connections);
    m_lastReport.fill(-1, connections);
    m_nameEvent.fill(-1, script.files.size());
    m_endEvent.fill(-1, script.files.size());
}

void ReceiverModel::nameDecided(int file, bool accepted)
{
    m_accepted[file] = accepted ? 1 : 0;
    if (!accepted)
        m_refusedOn[m_script.files.at(file).connection] = true;
}

int ReceiverModel::placed(const QString &relative, const QByteArray *content)
{
    for (qsizetype i = m_next; i < m_ended.size(); ++i) {
        const int file = m_ended.at(i);
        if (m_relative.at(file) != relative || (content && *content != m_script.files.at(file).content))
            continue;
        m_next = i + 1;
        m_placed[file] = true;
        ++m_placedCount;
        return file;
    }
    return -1;
}

bool ReceiverModel::reportedFile(int file) const
{
    const SenderScript::File &f = m_script.files.at(file);
    return m_lastReport.at(f.connection) >= m_nameEvent.at(file)
        || (m_endEvent.at(file) >= 0 && m_lastCommitFailure >= m_endEvent.at(file));
}

QString ReceiverModel::finalVerdict() const
{
    // Two files of the same path and content cannot be told apart once in
    // place: placed() credits the one whose end came first, yet the receiver
    // may have put the later one there (the earlier one went on into junk,
    // say, and was reported).  A file that would otherwise be missing is
    // taken as the one in place when an equal earlier one credited with it
    // may go without being put in place (it was reported and is not a
    // certain file with an accepted name), and no file put in place whose
    // end came between the two would then have come out of order.
    QList<bool> placed = m_placed;
    const auto mustBePlaced = [this](int file) {
        return m_script.files.at(file).certain && m_accepted.at(file) == 1;
    };
    for (qsizetype late = 0; late < m_ended.size(); ++late) {
        const int file = m_ended.at(late);
        if (placed.at(file) || (!mustBePlaced(file) && reportedFile(file)))
            continue;
        for (qsizetype early = late - 1; early >= 0; --early) {
            const int other = m_ended.at(early);
            if (placed.at(other) && m_relative.at(other) == m_relative.at(file)
                && m_script.files.at(other).content == m_script.files.at(file).content && !mustBePlaced(other)
                && reportedFile(other)) {
                placed[other] = false;
                placed[file] = true;
                break;
            }
            if (placed.at(other))
                break; // put in place between the two
        }
    }
    for (qsizetype file = 0; file < m_script.files.size(); ++file) {
        if (placed.at(file))
            continue;
        const SenderScript::File &f = m_script.files.at(file);
        if (f.certain && m_accepted.at(file) == 1)
            return QStringLiteral("a certain file with an accepted name was not put in place: ") + m_relative.at(file);
        if (!reportedFile(int(file))) {
            // One arg() for all: the encoded name may hold "%1" and the like.
            return QStringLiteral("file %1 (%2) of connection %3 was neither put in place nor reported")
                .arg(QString::number(file), QString::fromLatin1(f.name.left(80).toPercentEncoding()),
                     QString::number(f.connection));
        }
    }
    return QString();
}

} // namespace zelvo::fuzz
