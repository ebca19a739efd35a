#include "LegacyWireReader.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "TransferMessages.h"

namespace zelvo {

namespace {

constexpr QByteArrayView NameMarker = TransferMessages::NameMarker;
constexpr QByteArrayView SizeMarker = TransferMessages::SizeMarker;
constexpr QByteArrayView EndMarker = TransferMessages::EndMarker;
// Enough of the tail to read every size a file can have, and one byte more.
constexpr qsizetype HeadBytes = 20;
constexpr qsizetype MaxSizeDigits = 18;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool startsWithAt(QByteArrayView data, qsizetype at, QByteArrayView marker)
{
    return data.size() - at >= marker.size() && data.sliced(at, marker.size()) == marker;
}

// data[at..] is not empty, shorter than marker and its beginning: the rest
// of the marker may be in the next arrival.
bool isCutMarker(QByteArrayView data, qsizetype at, QByteArrayView marker)
{
    const qsizetype left = data.size() - at;
    return left > 0 && left < marker.size() && marker.first(left) == data.sliced(at);
}

// What may follow an end message in the same arrival: nothing, a zero byte
// (the text of a message ends there), or the next file's name message.
bool agreesAfterEnd(QByteArrayView data, qsizetype at)
{
    return at == data.size() || data.at(at) == '\0' || startsWithAt(data, at, NameMarker)
        || isCutMarker(data, at, NameMarker);
}

// The value of a run of ASCII digits (at most MaxSizeDigits of them).
qint64 digitValue(QByteArrayView digits)
{
    qint64 value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// Whether an end message may begin at position end as far as data shows:
// end lies at or past its end, or the bytes there begin the end marker.
bool endMayBeAt(QByteArrayView data, qint64 end)
{
    if (end >= data.size())
        return true;
    const qsizetype n = std::min<qsizetype>(EndMarker.size(), data.size() - qsizetype(end));
    return data.sliced(qsizetype(end), n) == EndMarker.first(n);
}

qsizetype digitRun(QByteArrayView data, qsizetype from)
{
    qsizetype p = from;
    while (p < data.size() && isDigit(data.at(p)))
        ++p;
    return p - from;
}

// A size marker followed by a digit or "-" inside what reads as a name
// (data[marker + 9] exists) belongs to the name when no size it could
// stand for fits the bytes after it in this arrival.  A sender's end
// message follows the announced content directly, and a size of -1 is
// followed by the end message at once, so a reading whose end message
// would begin inside the arrival on bytes that are not the end marker is
// no reading at all.  "report_sjcd123452.pdf" is such a name: size 2 puts
// the end message on "df".  Readings that end past the arrival, or whose
// digits run to its end, are left open: the marker may be the size.
bool sizeMarkerIsNamesOwn(QByteArrayView data, qsizetype marker)
{
    qsizetype p = marker + SizeMarker.size();
    if (data.at(p) == '-') {
        ++p;
        const qsizetype run = digitRun(data, p);
        if (p + run == data.size())
            return false;
        // A sign with no digits is no size a sender writes.
        return run == 0 || !endMayBeAt(data, p + run);
    }
    const qsizetype run = digitRun(data, p);
    if (p + run == data.size())
        return false;
    // Content joined to the size may start with digits: every leading part
    // of the run is a size that may be meant.
    for (qsizetype k = 1; k <= std::min(run, MaxSizeDigits); ++k) {
        const qint64 value = digitValue(data.sliced(p, k));
        if (value <= LegacyWireReader::MaxSize && endMayBeAt(data, p + k + value))
            return false;
    }
    return true;
}

} // namespace

void LegacyWireReader::read(QByteArrayView arrival, Sink &sink)
{
    QByteArray joined;
    QByteArrayView data = arrival;
    qsizetype start = 0;
    if (!m_pending.isEmpty()) {
        joined.reserve(m_pending.size() + arrival.size());
        joined.append(m_pending);
        joined.append(arrival);
        m_pending.clear();
        start = joined.size() - arrival.size();
        data = joined;
    }
    m_arrivalStart = start;
    qsizetype p = readArrivalStart(data, start, sink);
    while (p < data.size()) {
        switch (m_state) {
        case State::Idle:
            p = readIdle(data, p, sink);
            break;
        case State::Name:
            p = readName(data, p, sink);
            break;
        case State::Size:
            p = readSize(data, p, sink);
            break;
        case State::Content:
            p = readContent(data, p, sink);
            break;
        }
    }
}

// The sender pauses before an end message and before a name message, so
// the start of an arrival is where those two are looked for in a file.
qsizetype LegacyWireReader::readArrivalStart(QByteArrayView data, qsizetype start, Sink &sink)
{
    switch (m_state) {
    case State::Idle:
    case State::Size:
        return 0;
    case State::Name:
        if (startsWithAt(data, start, EndMarker) && agreesAfterEnd(data, start + EndMarker.size())) {
            appendName(data.first(start));
            sink.nameRead(m_name, m_nameTooLong);
            return endFile(FileEnd{FileEnd::Kind::NoSize}, data, start + EndMarker.size(), sink);
        }
        if (startsWithAt(data, start, NameMarker)) {
            // A new name: the one before it never got its size.
            appendName(data.first(start));
            sink.nameRead(m_name, m_nameTooLong);
            return endFile(FileEnd{FileEnd::Kind::NoSize}, data, start, sink);
        }
        return 0;
    case State::Content:
        break;
    }
    qsizetype p = 0;
    if (start > 0) {
        // The beginning of an end message where the announced content
        // ends, or of a name message once it is all there.
        if (startsWithAt(data, 0, EndMarker) && agreesAfterEnd(data, EndMarker.size()))
            return endFile(verdict(), data, EndMarker.size(), sink);
        if (startsWithAt(data, 0, NameMarker))
            return endFile(endWithoutEndMessage(), data, 0, sink);
        if (isCutMarker(data, 0, EndMarker) || isCutMarker(data, 0, NameMarker)) {
            m_pending = data.toByteArray();
            return data.size();
        }
        // It was content after all: more than announced.
        m_overrun = true;
        noteTail(data.first(start));
        m_tail += start;
        p = start;
    }
    // While announced content is still due, an arrival that merely starts
    // with the end marker is content; the end message alone still ends a
    // file that came short.  Alone and exactly as long as the content still
    // due, it is that content: the end message must then follow it.
    const qsizetype after = p + EndMarker.size();
    const qint64 due = m_contentEnd - m_tail;
    if (startsWithAt(data, p, EndMarker)
        && (due > 0 ? after == data.size() && due != EndMarker.size() : agreesAfterEnd(data, after)))
        return endFile(verdict(), data, after, sink);
    // Once the announced content is all there, or when the size was none a
    // file can have, a name message means the end message was lost (or
    // hidden in bytes past the announced size); its marker may be cut by
    // the end of this arrival.
    if (m_sizeFixed && (due <= 0 || !m_sizeUsable)) {
        if (startsWithAt(data, p, NameMarker))
            return endFile(endWithoutEndMessage(), data, p, sink);
        if (isCutMarker(data, p, NameMarker)) {
            m_pending = data.sliced(p).toByteArray();
            return data.size();
        }
    }
    return p;
}

qsizetype LegacyWireReader::readIdle(QByteArrayView data, qsizetype p, Sink &sink)
{
    if (startsWithAt(data, p, NameMarker)) {
        // Bytes that came without a file are told before the next file.
        if (m_unplaced > 0) {
            FileEnd end(FileEnd::Kind::NoFile);
            end.unplaced = std::exchange(m_unplaced, 0);
            sink.fileEnded(end);
        }
        startName();
        return p + NameMarker.size();
    }
    if (startsWithAt(data, p, EndMarker)) {
        FileEnd end{FileEnd::Kind::NoFile};
        end.unplaced = m_unplaced;
        m_unplaced = 0;
        return endFile(end, data, p + EndMarker.size(), sink);
    }
    if (isCutMarker(data, p, NameMarker) || isCutMarker(data, p, EndMarker)) {
        m_pending = data.sliced(p).toByteArray();
        return data.size();
    }
    // Bytes outside any file; they are counted for the next end message's
    // report, and no marker inside them is trusted.
    m_unplaced += data.size() - p;
    return data.size();
}

qsizetype LegacyWireReader::readName(QByteArrayView data, qsizetype p, Sink &sink)
{
    qsizetype from = p;
    for (;;) {
        const qsizetype marker = data.indexOf(SizeMarker, from);
        if (marker < 0) {
            // Keep what may be the start of a size marker for the next arrival.
            qsizetype keep = std::min<qsizetype>(SizeMarker.size() - 1, data.size() - p);
            while (keep > 0 && data.last(keep) != SizeMarker.first(keep))
                --keep;
            appendName(data.sliced(p, data.size() - p - keep));
            if (keep > 0)
                m_pending = data.last(keep).toByteArray();
            return data.size();
        }
        const qsizetype after = marker + SizeMarker.size();
        if (after == data.size()) {
            // Whether it is the size marker shows with the next byte.
            appendName(data.sliced(p, marker - p));
            m_pending = data.sliced(marker).toByteArray();
            return data.size();
        }
        // The sender pauses between the name message and the size message,
        // so a size marker that begins an arrival is the size; inside the
        // arrival it may be the name's own.
        if ((isDigit(data.at(after)) || data.at(after) == '-')
            && (marker == m_arrivalStart || !sizeMarkerIsNamesOwn(data, marker))) {
            appendName(data.sliced(p, marker - p));
            sink.nameRead(m_name, m_nameTooLong);
            startSize(sink);
            return after;
        }
        from = marker + 1; // a name that holds the marker's letters, or the whole marker
    }
}

qsizetype LegacyWireReader::readSize(QByteArrayView data, qsizetype p, Sink &sink)
{
    const qsizetype begin = p;
    if (m_tail == 0 && data.at(p) == '-') {
        m_negative = true;
        ++p;
    }
    while (p < data.size() && isDigit(data.at(p))) {
        ++m_digits;
        ++p;
    }
    noteTail(data.sliced(begin, p - begin));
    m_tail += p - begin;
    // A run that reaches the end of the arrival ends there: the sender
    // pauses after the size message.  Only a sign alone waits for digits.
    if (p < data.size() || m_digits > 0)
        fixSize(p < data.size(), sink);
    return p;
}

qsizetype LegacyWireReader::readContent(QByteArrayView data, qsizetype p, Sink &sink)
{
    if (!m_overrun && m_tail < m_contentEnd) {
        const qsizetype n = qsizetype(std::min<qint64>(data.size() - p, m_contentEnd - m_tail));
        const QByteArrayView bytes = data.sliced(p, n);
        noteTail(bytes);
        m_tail += n;
        if (m_sizeUsable)
            sink.contentRead(bytes);
        return p + n;
    }
    if (!m_overrun) {
        if (startsWithAt(data, p, EndMarker) && agreesAfterEnd(data, p + EndMarker.size()))
            return endFile(verdict(), data, p + EndMarker.size(), sink);
        if (isCutMarker(data, p, EndMarker)) {
            m_pending = data.sliced(p).toByteArray();
            return data.size();
        }
        m_overrun = true;
    }
    // Past the announced size: not content; only an end message at the
    // start of an arrival ends the file now.
    noteTail(data.sliced(p));
    m_tail += data.size() - p;
    return data.size();
}

void LegacyWireReader::startName()
{
    m_state = State::Name;
    m_name.clear();
    m_nameCut = false;
    m_nameTooLong = false;
}

void LegacyWireReader::appendName(QByteArrayView bytes)
{
    if (m_nameCut || m_nameTooLong)
        return;
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) {
        bytes = bytes.first(zero);
        m_nameCut = true;
    }
    if (m_name.size() + bytes.size() > MaxNameBytes) {
        bytes = bytes.first(MaxNameBytes - m_name.size());
        m_nameTooLong = true;
    }
    m_name.append(bytes);
}

void LegacyWireReader::startSize(Sink &)
{
    m_state = State::Size;
    m_tail = 0;
    m_head.clear();
    m_negative = false;
    m_digits = 0;
    m_sizeFixed = false;
    m_sizeUsable = false;
    m_size = 0;
    m_contentStart = 0;
    m_contentEnd = 0;
    m_overrun = false;
    m_otherEnds.clear();
}

void LegacyWireReader::fixSize(bool joined, Sink &sink)
{
    m_state = State::Content;
    m_sizeFixed = true;
    m_contentStart = m_tail;
    const qsizetype sign = m_negative ? 1 : 0;
    if (m_digits == 0 || m_digits > MaxSizeDigits) {
        // A sign alone or a number no file can have: nothing of it is
        // content, and only an end message at the start of an arrival ends it.
        m_size = 0;
        m_contentEnd = std::numeric_limits<qint64>::max();
        return;
    }
    const qint64 value = digitValue(QByteArrayView(m_head).sliced(sign, m_digits));
    if (m_negative || value > MaxSize) {
        // The sender could not read its file: an end message follows at once.
        m_size = m_negative ? -value : value;
        m_contentEnd = m_negative ? m_contentStart : std::numeric_limits<qint64>::max();
        return;
    }
    m_size = value;
    m_sizeUsable = true;
    m_contentEnd = m_contentStart + value;
    m_otherEnds.clear();
    // Only content joined to the size in one arrival can have added digits.
    for (qsizetype k = 1; joined && k < m_digits && k <= MaxSizeDigits; ++k) {
        const qint64 at = k + digitValue(QByteArrayView(m_head).first(k));
        if (at >= m_contentStart && at < m_contentEnd)
            m_otherEnds.append(OtherEnd{at, {}});
    }
    sink.sizeRead(value);
}

void LegacyWireReader::noteTail(QByteArrayView bytes)
{
    if (m_head.size() < HeadBytes)
        m_head.append(bytes.first(std::min<qsizetype>(bytes.size(), HeadBytes - m_head.size())));
    // bytes start at tail position m_tail.
    for (OtherEnd &other : m_otherEnds) {
        const qint64 from = other.at + other.seen.size();
        const qint64 to = other.at + EndMarker.size() + NameMarker.size();
        if (from >= to || to <= m_tail || from >= m_tail + bytes.size())
            continue;
        const qint64 start = std::max(from, m_tail);
        const qint64 stop = std::min(to, m_tail + bytes.size());
        if (start == from)
            other.seen.append(bytes.sliced(start - m_tail, stop - start));
    }
}

qsizetype LegacyWireReader::endFile(const FileEnd &end, QByteArrayView data, qsizetype after, Sink &sink)
{
    reset();
    sink.fileEnded(end);
    // An end message's text stops at a zero byte; what follows it in the
    // arrival belongs to the message and is not read.  Zero bytes there are
    // the rest of a padded message; anything else may have been a next
    // file, so it is counted as bytes without a file and reported with the
    // next name or when the stream stops.
    const bool afterEndMessage = after >= EndMarker.size() && data.sliced(after - EndMarker.size(), EndMarker.size()) == EndMarker;
    if (afterEndMessage && after < data.size() && data.at(after) == '\0') {
        const QByteArrayView hidden = data.sliced(after);
        if (std::any_of(hidden.begin(), hidden.end(), [](char c) { return c != '\0'; }))
            m_unplaced += hidden.size();
        return data.size();
    }
    return after;
}

// How the file in the content state ends when a name message comes where
// its end message belongs.
FileEnd LegacyWireReader::endWithoutEndMessage() const
{
    FileEnd end = verdict();
    if (end.kind == FileEnd::Kind::Complete)
        end.kind = FileEnd::Kind::NoEnd;
    return end;
}

// How the file in the content state ends if its end message is here.
FileEnd LegacyWireReader::verdict() const
{
    FileEnd end;
    end.announced = m_size;
    end.content = m_tail - m_contentStart;
    const bool otherEndSeen = std::any_of(m_otherEnds.cbegin(), m_otherEnds.cend(),
                                          [](const OtherEnd &other) {
                                              return other.seen.startsWith(EndMarker) && other.seen.endsWith(NameMarker)
                                                  && other.seen.size() == EndMarker.size() + NameMarker.size();
                                          });
    if (m_sizeUsable && !m_overrun && m_tail == m_contentEnd && !otherEndSeen) {
        end.kind = FileEnd::Kind::Complete;
        return end;
    }
    if (!m_negative && (otherEndSeen || anotherSizeFits()))
        end.kind = FileEnd::Kind::Uncertain;
    else if (m_negative && m_digits > 0 && m_digits <= MaxSizeDigits)
        end.kind = FileEnd::Kind::SenderFailed;
    else if (!m_sizeUsable)
        end.kind = FileEnd::Kind::BadSize;
    else if (m_tail < m_contentEnd)
        end.kind = FileEnd::Kind::Short;
    else
        end.kind = FileEnd::Kind::Long;
    return end;
}

// Whether a shorter run of the digits, with the content starting earlier,
// would have made this exactly a whole file: then where the size ended was
// a guess, and the file cannot be trusted.  For a given end at most one
// reading fits.
bool LegacyWireReader::anotherSizeFits() const
{
    qsizetype run = 0;
    while (run < m_head.size() && run < MaxSizeDigits && isDigit(m_head.at(run)))
        ++run;
    for (qsizetype k = 1; k <= run; ++k) {
        if (m_sizeUsable && k == m_digits)
            continue;
        if (digitValue(QByteArrayView(m_head).first(k)) == m_tail - k)
            return true;
    }
    return false;
}

FileEnd LegacyWireReader::cutOff()
{
    FileEnd end{FileEnd::Kind::CutOff};
    // Bytes outside any file, the start of a marker among them.
    if (m_state == State::Idle && m_unplaced + m_pending.size() > 0) {
        end.kind = FileEnd::Kind::NoFile;
        end.unplaced = m_unplaced + m_pending.size();
    }
    // A name that never got its size.
    if (m_state == State::Name) {
        end.kind = FileEnd::Kind::NoSize;
        end.name = m_name;
    }
    if (m_state == State::Content && m_sizeFixed && (m_overrun || m_tail > m_contentEnd)) {
        end = verdict();
        if (end.kind == FileEnd::Kind::Complete)
            end.kind = FileEnd::Kind::CutOff;
    }
    end.announced = m_size;
    end.content = m_tail - m_contentStart;
    reset();
    m_pending.clear();
    m_unplaced = 0;
    return end;
}

void LegacyWireReader::reset()
{
    m_state = State::Idle;
    m_name.clear();
    m_nameCut = false;
    m_nameTooLong = false;
    m_head.clear();
    m_tail = 0;
    m_sizeFixed = false;
    m_sizeUsable = false;
    m_overrun = false;
    m_negative = false;
    m_digits = 0;
    m_size = 0;
    m_contentStart = 0;
    m_contentEnd = 0;
    m_otherEnds.clear();
}

} // namespace zelvo
