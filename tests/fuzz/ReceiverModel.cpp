#include "ReceiverModel.h"

#include <algorithm>
#include <utility>

#include "GbkCodec.h"
#include "TransferMessages.h"

namespace zelvo::fuzz {

namespace {

const QByteArray NameMarker("wjm12345");
const QByteArray SizeMarker("sjcd12345");
const QByteArray EndMessage("fswb12345");
constexpr qsizetype MaxComponentBytes = 255;
// Digits a size read from a joined size message may have: more could
// overflow, and no real file is that large.
constexpr qsizetype MaxSplitDigits = 18;

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The arrival up to its first zero byte: what the markers are looked for in.
QByteArray textOf(const QByteArray &arrival)
{
    const qsizetype zero = arrival.indexOf('\0');
    return zero < 0 ? arrival : arrival.left(zero);
}

qsizetype digitsAt(const QByteArray &bytes, qsizetype from)
{
    qsizetype count = 0;
    while (from + count < bytes.size() && isDigit(bytes.at(from + count)))
        ++count;
    return count;
}

// The value of count (at most MaxSplitDigits) ASCII digits.
qint64 decimal(const QByteArray &bytes, qsizetype from, qsizetype count)
{
    qint64 value = 0;
    for (qsizetype i = 0; i < count; ++i)
        value = value * 10 + (bytes.at(from + i) - '0');
    return value;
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
    return partsOf(decodeName(wireName));
}

QList<ReceiverModel::Action> ReceiverModel::arrive(const QByteArray &arrival, const NameCheck &canTake)
{
    QList<Action> out;
    m_out = &out;
    m_canTake = &canTake;
    handle(arrival);
    m_out = nullptr;
    m_canTake = nullptr;
    return out;
}

QList<ReceiverModel::Action> ReceiverModel::close()
{
    if (!receiving())
        return {};
    m_state = State::Idle;
    m_usable = false;
    m_content.clear();
    Action cut;
    cut.kind = Action::CutOff;
    cut.parts = m_parts;
    cut.reported = true;
    return {cut};
}

void ReceiverModel::handle(const QByteArray &arrival)
{
    if (m_state == State::Sized && m_received < m_expectedSize) {
        // Inside the announced content markers are content; only the exact
        // end message, or the end marker right where the content ends,
        // ends the file.
        const qint64 missing = m_expectedSize - m_received;
        if (arrival == EndMessage) {
            end();
        } else if (arrival.size() > missing && arrival.mid(missing).startsWith(EndMessage)) {
            content(arrival.left(missing));
            end();
            if (arrival.size() > missing + EndMessage.size())
                handle(arrival.mid(missing + EndMessage.size()));
        } else {
            content(arrival);
        }
        return;
    }
    if (arrival.size() > EndMessage.size() && arrival.startsWith(EndMessage)) {
        const QByteArray next = arrival.mid(EndMessage.size());
        if (next.startsWith(NameMarker) || next.startsWith(SizeMarker) || next.startsWith(EndMessage)) {
            end();
            handle(next);
            return;
        }
    }
    const QByteArray text = textOf(arrival);
    if (text.startsWith(NameMarker))
        handleName(arrival);
    else if (text.startsWith(SizeMarker))
        handleSize(arrival);
    else if (text == EndMessage)
        end();
    else
        content(arrival);
}

void ReceiverModel::handleName(const QByteArray &arrival)
{
    const QByteArray text = textOf(arrival);
    const qsizetype sizeAt = text.indexOf(SizeMarker, NameMarker.size());
    if (sizeAt >= 0 && digitsAt(text, sizeAt + SizeMarker.size()) > 0) {
        startFile(text.mid(NameMarker.size(), sizeAt - NameMarker.size()));
        handle(arrival.mid(sizeAt));
        return;
    }
    startFile(text.mid(NameMarker.size()));
}

void ReceiverModel::handleSize(const QByteArray &arrival)
{
    const qsizetype from = SizeMarker.size();
    const qint64 told = TransferMessages::parseSize(textOf(arrival).mid(from));
    const qsizetype run = digitsAt(arrival, from);
    if (run == 0 || from + run == arrival.size() || !receiving()) {
        m_expectedSize = told;
        if (receiving())
            m_state = State::Sized;
        return;
    }
    // Bytes follow the digits: the size is a split of the digit run, the
    // rest what comes after it.  Only a split that leaves exactly the file
    // and its end message in the arrival is certain, and only when it is
    // the only such split.
    QList<qsizetype> fitting;
    for (qsizetype digits = 1; digits <= std::min(run, MaxSplitDigits); ++digits) {
        const qint64 size = decimal(arrival, from, digits);
        const qsizetype contentAt = from + digits;
        if (arrival.size() - contentAt >= size + EndMessage.size()
            && arrival.mid(contentAt + size, EndMessage.size()) == EndMessage)
            fitting.append(digits);
    }
    const qsizetype digits = fitting.size() == 1 ? fitting.first() : run;
    m_expectedSize = digits <= MaxSplitDigits ? decimal(arrival, from, digits) : told;
    m_state = State::Sized;
    handle(arrival.mid(from + digits));
}

void ReceiverModel::startFile(const QByteArray &wireName)
{
    const std::optional<QString> decoded = decodeName(wireName);
    m_receiveName = decoded ? *decoded : GbkCodec::decodeForDisplay(wireName);
    m_state = State::Named;
    m_received = 0;
    m_content.clear();
    m_parts = partsOf(decoded);
    m_usable = !m_parts.isEmpty() && (*m_canTake)(m_parts);
    Action name;
    name.kind = Action::Name;
    name.parts = m_parts;
    name.reported = !m_usable;
    m_out->append(name);
}

void ReceiverModel::content(const QByteArray &bytes)
{
    if (!receiving())
        return; // no file to belong to: dropped
    m_received += bytes.size();
    if (m_usable)
        m_content.append(bytes);
}

void ReceiverModel::end()
{
    Action done;
    done.kind = Action::End;
    if (!receiving()) {
        done.reported = true; // an end without a file
    } else if (m_usable) {
        done.parts = m_parts;
        if (m_state == State::Sized && m_received < m_expectedSize) {
            done.reported = true; // broken: it ended before its announced size
        } else {
            done.write = true;
            done.content = m_content;
        }
    }
    m_state = State::Idle;
    m_usable = false;
    m_content.clear();
    m_out->append(done);
}

SessionModel::SessionModel()
{
    open(0);
}

void SessionModel::open(int slot)
{
    m_slots.at(slot) = std::make_shared<ReceiverModel>();
}

QList<ReceiverModel::Action> SessionModel::close(int slot)
{
    const std::shared_ptr<ReceiverModel> receiver = std::exchange(m_slots.at(slot), nullptr);
    if (!receiver)
        return {};
    const QList<ReceiverModel::Action> actions = receiver->close();
    follow(receiver, actions);
    // Its receive leaves the show with it.
    m_active.removeAll(receiver);
    if (receiver == m_shown)
        m_shown = m_active.isEmpty() ? nullptr : m_active.last();
    return actions;
}

bool SessionModel::connected() const
{
    return std::any_of(m_slots.cbegin(), m_slots.cend(), [](const auto &receiver) { return receiver != nullptr; });
}

QList<ReceiverModel::Action> SessionModel::arrive(int slot, const QByteArray &arrival,
                                                  const ReceiverModel::NameCheck &canTake)
{
    const std::shared_ptr<ReceiverModel> &receiver = m_slots.at(slot);
    if (!receiver)
        return {}; // a connection that is gone: the arrival is ignored
    const QList<ReceiverModel::Action> actions = receiver->arrive(arrival, canTake);
    follow(receiver, actions);
    return actions;
}

// A name puts its receive on show as the newest one; the end of the one on
// show (any end, also one without a file) shows the newest still going.
void SessionModel::follow(const std::shared_ptr<ReceiverModel> &receiver, const QList<ReceiverModel::Action> &actions)
{
    for (const ReceiverModel::Action &action : actions) {
        if (action.kind == ReceiverModel::Action::Name) {
            m_active.removeAll(receiver);
            m_active.append(receiver);
            m_shown = receiver;
        } else {
            cleared(receiver);
        }
    }
}

void SessionModel::cleared(const std::shared_ptr<ReceiverModel> &receiver)
{
    m_active.removeAll(receiver);
    if (receiver == m_shown && !m_active.isEmpty())
        m_shown = m_active.last();
}

} // namespace zelvo::fuzz
