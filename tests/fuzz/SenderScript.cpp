#include "SenderScript.h"

#include <QByteArrayView>

#include <algorithm>
#include <map>
#include <array>
#include <utility>

#include "TransferMessages.h"

namespace zelvo::fuzz {

namespace {

constexpr int MaxNumberBytes = 4;
constexpr QByteArrayView NameMarker = TransferMessages::NameMarker;
constexpr QByteArrayView SizeMarker = TransferMessages::SizeMarker;
constexpr QByteArrayView EndMarker = TransferMessages::EndMarker;

// Reads an input from the front.
class Input {
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_at >= m_size; }

    uint8_t byte()
    {
        return m_at < m_size ? m_data[m_at++] : 0;
    }

    size_t number()
    {
        size_t value = 0;
        for (int i = 0; i < MaxNumberBytes && m_at < m_size; ++i) {
            const uint8_t b = m_data[m_at++];
            value |= size_t(b & 0x7f) << (7 * i);
            if (!(b & 0x80))
                break;
        }
        return value;
    }

    QByteArray take(size_t count)
    {
        count = std::min(count, m_size - std::min(m_at, m_size));
        const QByteArray out(reinterpret_cast<const char *>(m_data + m_at), qsizetype(count));
        m_at += count;
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Replaces the last byte of every occurrence of marker in bytes with '_',
// which is in no marker, so no new occurrence can appear.
void breakMarkers(QByteArray &bytes, QByteArrayView marker)
{
    qsizetype at = 0;
    while ((at = QByteArrayView(bytes).indexOf(marker, at)) >= 0)
        bytes[at + marker.size() - 1] = '_';
}

// Whether the name itself rules out every size the size marker at `at`
// could stand for, so that a receiver reading the name message on its own
// reads the marker as part of the name: the marker is followed by "-" or
// digits that do not run to the name's end, and every size they can be read
// as (-1 and the like: the end message right after the digits; n: after n
// more bytes, the digits read as a size being any leading part of the run)
// puts the end message where the name holds something else.
bool sizeMarkerRuledOut(QByteArrayView name, qsizetype at)
{
    const auto endRuledOut = [name](qsizetype end) {
        for (qsizetype i = 0; i < EndMarker.size() && end + i < name.size(); ++i) {
            if (name.at(end + i) != EndMarker.at(i))
                return true;
        }
        return false;
    };
    qsizetype p = at + SizeMarker.size();
    const bool sign = p < name.size() && name.at(p) == '-';
    if (sign)
        ++p;
    qsizetype run = 0;
    while (p + run < name.size() && name.at(p + run) >= '0' && name.at(p + run) <= '9')
        ++run;
    if (p + run >= name.size())
        return false;
    if (sign)
        return run == 0 || endRuledOut(p + run);
    if (run > 18)
        return false;
    qint64 value = 0;
    for (qsizetype k = 1; k <= run; ++k) {
        value = value * 10 + (name.at(p + k - 1) - '0');
        if (p + k + value >= name.size() || !endRuledOut(p + k + value))
            return false;
    }
    return true;
}

// The bytes one connection's sender wrote, as they are cut into arrivals.
struct Stream {
    bool open = false;
    int connection = 0;
    QByteArray buffer;          // written since the last cut
    qint64 flushed = 0;         // stream offset where buffer begins
    enum Segment { Nothing, FileSegment, JunkSegment };
    Segment last = Nothing;
    QByteArray junkTail;        // the last bytes of the junk written since the last file
    QList<int> files;           // its files, in order
    qsizetype unfinished = 0;   // index into files: the first whose end has not arrived
    bool clean = true;          // see Event::clean
    bool bufferIsMessage = false; // clean: buffer holds exactly one message
    SenderScript::Event::Phase phase = SenderScript::Event::NameMessage;
    int phaseFile = -1;

    qint64 written() const { return flushed + buffer.size(); }
};

// Where a file's messages begin and end in its connection's stream.
struct Layout {
    std::array<qint64, 5> boundaries{}; // before the name .. after the end
    bool junkBefore = false;
    bool junkAfter = false;
};

class Builder {
public:
    explicit Builder(SenderScript &script) : m_script(script)
    {
        openSlot(0);
    }

    void run(Input &in)
    {
        while (!in.atEnd()) {
            switch (in.byte() % 8) {
            case 0:
                file(in);
                break;
            case 1:
                junk(bytes(in));
                break;
            case 2:
                flush(m_current);
                break;
            case 3:
                openNext();
                break;
            case 4:
                close(m_current);
                break;
            case 5:
                m_current = in.byte() % SenderScript::Slots;
                break;
            case 6:
                abort(in);
                break;
            case 7:
                marker(in.byte());
                break;
            }
        }
        for (int slot = 0; slot < SenderScript::Slots; ++slot) {
            if (m_streams[slot].open)
                flush(slot);
        }
        decide();
    }

private:
    Stream &current() { return m_streams[m_current]; }

    void openSlot(int slot)
    {
        Stream &s = m_streams[slot];
        s = Stream();
        s.open = true;
        s.connection = m_connections++;
        m_cuts.append(QList<qint64>{0}); // its start is a boundary no byte crosses
        m_current = slot;
    }

    void openNext()
    {
        for (int slot = 0; slot < SenderScript::Slots; ++slot) {
            if (!m_streams[slot].open) {
                openSlot(slot);
                SenderScript::Event event;
                event.kind = SenderScript::Event::Open;
                event.slot = slot;
                event.connection = m_streams[slot].connection;
                m_script.events.append(event);
                return;
            }
        }
    }

    void close(int slot)
    {
        Stream &s = m_streams[slot];
        if (!s.open)
            return;
        flush(slot);
        SenderScript::Event event;
        event.kind = SenderScript::Event::Close;
        event.slot = slot;
        event.connection = s.connection;
        m_script.events.append(event);
        s.open = false;
    }

    // Bytes as the input describes them (see the header), within what the
    // input may still make the senders write.
    QByteArray bytes(Input &in)
    {
        const uint8_t lead = in.byte();
        QByteArray out;
        if (lead < 0x80) {
            out = in.take(lead);
        } else {
            const qsizetype patternLength = (lead & 0x3f) + 1;
            const size_t n = in.byte() | (size_t(in.byte()) << 8);
            const qsizetype length = std::min<qsizetype>(qsizetype(n + 1) * 16, SenderScript::MaxRepeat);
            const QByteArray pattern = in.take(size_t(patternLength));
            if (!pattern.isEmpty()) {
                out.reserve(length);
                while (out.size() < length)
                    out.append(pattern.left(length - out.size()));
            }
        }
        out.truncate(std::min<qsizetype>(out.size(), m_budget));
        m_budget -= out.size();
        return out;
    }

    QByteArray name(Input &in)
    {
        QByteArray out = bytes(in);
        out.replace('\0', '_');
        breakMarkers(out, NameMarker);
        // A size marker followed by a digit or "-" ends the name, unless the
        // name rules that out itself ("report_sjcd123452.pdf").
        qsizetype at = 0;
        while ((at = QByteArrayView(out).indexOf(SizeMarker, at)) >= 0) {
            if (!sizeMarkerRuledOut(out, at))
                out[at + SizeMarker.size() - 1] = '_';
            ++at;
        }
        return out;
    }

    // Appends to the current connection's bytes; on a closed slot nothing
    // is written.
    void write(QByteArrayView bytes)
    {
        Stream &s = current();
        if (s.open)
            s.buffer.append(bytes);
    }

    // A message of a file: a connection stays clean only while each
    // arrival holds one whole message.
    void writeMessage(QByteArrayView bytes, SenderScript::Event::Phase phase, int file)
    {
        Stream &s = current();
        if (bytes.isEmpty())
            return;
        if (!s.buffer.isEmpty())
            s.clean = false;
        s.bufferIsMessage = s.buffer.isEmpty();
        s.phase = phase;
        s.phaseFile = file;
        write(bytes);
    }

    void file(Input &in)
    {
        const uint8_t flags = in.byte();
        SenderScript::File f;
        f.name = name(in);
        f.content = bytes(in);
        const int extra = flags >> 5;
        Stream &s = current();
        if (!s.open) { // nobody to write it
            for (int i = 0; i < extra; ++i)
                in.number();
            return;
        }
        const QByteArray nameMessage = TransferMessages::nameMessage(f.name);
        const QByteArray sizeMessage = TransferMessages::sizeMessage(f.content.size());
        const qint64 length = nameMessage.size() + sizeMessage.size() + f.content.size() + EndMarker.size();
        QList<qint64> extraCuts;
        for (int i = 0; i < extra; ++i)
            extraCuts.append(qint64(in.number() % size_t(length + 1)));
        std::sort(extraCuts.begin(), extraCuts.end());

        const int id = int(m_script.files.size());
        f.connection = s.connection;
        Layout layout;
        layout.junkBefore = s.last == Stream::JunkSegment;
        const qint64 start = s.written();
        const std::array<qint64, 5> at = {0, nameMessage.size(), nameMessage.size() + sizeMessage.size(),
                                          length - EndMarker.size(), length};
        for (int i = 0; i < 5; ++i)
            layout.boundaries[i] = start + at[i];
        if (extra > 0)
            s.clean = false;
        m_script.files.append(f);
        m_layouts.append(layout);
        s.files.append(id);
        // The pieces between the places where it is cut, in order.
        const std::array<QByteArrayView, 4> messages = {nameMessage, sizeMessage, f.content, EndMarker};
        const std::array<SenderScript::Event::Phase, 4> phases = {
            SenderScript::Event::NameMessage, SenderScript::Event::SizeMessage, SenderScript::Event::Content,
            SenderScript::Event::EndMessage};
        qsizetype nextExtra = 0;
        for (int m = 0; m < 4; ++m) {
            if (flags & (1 << m))
                flush(m_current);
            const QByteArrayView message = messages[m];
            qint64 done = 0;
            while (done < message.size()) {
                while (nextExtra < extraCuts.size() && extraCuts[nextExtra] <= at[m] + done) {
                    if (extraCuts[nextExtra] == at[m] + done)
                        flush(m_current);
                    ++nextExtra;
                }
                qint64 piece = message.size() - done;
                if (nextExtra < extraCuts.size())
                    piece = std::min(piece, extraCuts[nextExtra] - (at[m] + done));
                writeMessage(message.sliced(done, piece), phases[m], id);
                done += piece;
            }
        }
        if (nextExtra < extraCuts.size()) // right after the end message
            flush(m_current);
        s.last = Stream::FileSegment;
        s.junkTail.clear();
        if (flags & 16)
            flush(m_current);
    }

    void junk(QByteArray bytes)
    {
        Stream &s = current();
        if (!s.open || bytes.isEmpty())
            return;
        s.clean = false;
        if (s.last == Stream::FileSegment)
            m_layouts[s.files.last()].junkAfter = true;
        // A name marker may only be made together with the junk before it.
        QByteArray joined = s.junkTail + bytes;
        breakMarkers(joined, NameMarker);
        bytes = joined.sliced(s.junkTail.size());
        s.junkTail = joined.right(NameMarker.size() - 1);
        s.last = Stream::JunkSegment;
        write(bytes);
    }

    void marker(uint8_t choice)
    {
        static constexpr std::array<QByteArrayView, 3> markers = {NameMarker, SizeMarker, EndMarker};
        const QByteArrayView marker = markers[choice % 3];
        junk(marker.first(1 + (choice / 3) % marker.size()).toByteArray());
    }

    void abort(Input &in)
    {
        const QByteArray fileName = name(in);
        const QByteArray content = bytes(in);
        const size_t written = in.number();
        Stream &s = current();
        if (!s.open)
            return;
        const QByteArray whole = TransferMessages::nameMessage(fileName) + TransferMessages::sizeMessage(content.size())
            + content + EndMarker.toByteArray();
        s.clean = false;
        s.last = Stream::FileSegment; // it begins with a name marker, as a file does
        write(QByteArrayView(whole).first(qsizetype(written % size_t(whole.size()))));
        close(m_current);
    }

    // What the slot's connection wrote since the last cut arrives.
    void flush(int slot)
    {
        Stream &s = m_streams[slot];
        if (!s.open || s.buffer.isEmpty())
            return;
        SenderScript::Event event;
        event.kind = SenderScript::Event::Arrival;
        event.slot = slot;
        event.connection = s.connection;
        const qint64 begin = s.flushed;
        const qint64 end = s.written();
        while (s.unfinished < s.files.size()) {
            const int id = s.files.at(s.unfinished);
            const std::array<qint64, 5> &b = m_layouts.at(id).boundaries;
            if (b[0] >= end)
                break;
            if (b[0] >= begin)
                event.marks.append({SenderScript::Mark::NameStart, id});
            if (b[4] > end)
                break;
            event.marks.append({SenderScript::Mark::EndDone, id});
            ++s.unfinished;
        }
        event.clean = s.clean && s.bufferIsMessage;
        if (event.clean) {
            event.phase = s.phase;
            event.file = s.phaseFile;
        }
        s.clean = event.clean;
        event.bytes = std::exchange(s.buffer, QByteArray());
        s.bufferIsMessage = false;
        s.flushed = end;
        m_cuts[s.connection].append(end);
        m_script.events.append(std::move(event));
    }

    // Which files the cuts and their neighbours make certain.  A file
    // after one that is not certain is not certain either: a size misread
    // there (content that starts with digits, joined to its size) makes
    // the next files look like that file's content, and no reader can tell.
    void decide()
    {
        std::map<int, bool> earlierAllCertain; // by connection
        for (qsizetype id = 0; id < m_script.files.size(); ++id) {
            SenderScript::File &f = m_script.files[id];
            const Layout &layout = m_layouts.at(id);
            const QList<qint64> &at = m_cuts.at(f.connection);
            const std::array<qint64, 5> &b = layout.boundaries;
            // Cut at every boundary and nowhere else inside: its arrivals
            // are exactly its messages.
            const auto first = std::lower_bound(at.cbegin(), at.cend(), b[0]);
            const auto last = std::upper_bound(at.cbegin(), at.cend(), b[4]);
            QList<qint64> expected(b.cbegin(), b.cend());
            expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
            const auto chain = earlierAllCertain.try_emplace(f.connection, true).first;
            f.certain = chain->second && !layout.junkBefore && !layout.junkAfter
                && std::equal(first, last, expected.cbegin(), expected.cend());
            chain->second = f.certain;
        }
    }

    SenderScript &m_script;
    std::array<Stream, SenderScript::Slots> m_streams;
    QList<Layout> m_layouts; // by file
    QList<QList<qint64>> m_cuts; // by connection: stream offsets where an arrival ended, increasing
    int m_current = 0;
    int m_connections = 0;
    qsizetype m_budget = SenderScript::MaxTotal;
};

} // namespace

SenderScript SenderScript::read(const uint8_t *data, size_t size)
{
    SenderScript script;
    Input in(data, size);
    Builder(script).run(in);
    return script;
}

void SenderScript::Writer::number(size_t value)
{
    for (int i = 0; i < MaxNumberBytes; ++i) {
        const char low = char(value & 0x7f);
        value >>= 7;
        if (value == 0 || i + 1 == MaxNumberBytes) {
            m_out.append(low);
            return;
        }
        m_out.append(char(low | 0x80));
    }
}

void SenderScript::Writer::literal(const QByteArray &bytes)
{
    Q_ASSERT(bytes.size() < 0x80);
    m_out.append(char(bytes.size()));
    m_out.append(bytes);
}

void SenderScript::Writer::repeat(const QByteArray &pattern, qsizetype length)
{
    Q_ASSERT(!pattern.isEmpty() && pattern.size() <= 64 && length >= 16 && length <= MaxRepeat);
    const size_t n = size_t(length / 16 - 1);
    m_out.append(char(0x80 | (pattern.size() - 1)));
    m_out.append(char(n & 0xff));
    m_out.append(char(n >> 8));
    m_out.append(pattern);
}

SenderScript::Writer &SenderScript::Writer::file(const QByteArray &name, const QByteArray &content, int cuts,
                                                 const QList<size_t> &extraCuts)
{
    m_out.append('\0');
    m_out.append(char((cuts & 31) | (int(extraCuts.size()) << 5)));
    literal(name);
    literal(content);
    for (const size_t at : extraCuts)
        number(at);
    return *this;
}

SenderScript::Writer &SenderScript::Writer::repeatedFile(const QByteArray &name, const QByteArray &pattern,
                                                         qsizetype length, int cuts)
{
    m_out.append('\0');
    m_out.append(char(cuts & 31));
    literal(name);
    repeat(pattern, length);
    return *this;
}

SenderScript::Writer &SenderScript::Writer::junk(const QByteArray &bytes)
{
    m_out.append('\1');
    literal(bytes);
    return *this;
}

SenderScript::Writer &SenderScript::Writer::repeatedJunk(const QByteArray &pattern, qsizetype length)
{
    m_out.append('\1');
    repeat(pattern, length);
    return *this;
}

SenderScript::Writer &SenderScript::Writer::cut()
{
    m_out.append('\2');
    return *this;
}

SenderScript::Writer &SenderScript::Writer::open()
{
    m_out.append('\3');
    return *this;
}

SenderScript::Writer &SenderScript::Writer::close()
{
    m_out.append('\4');
    return *this;
}

SenderScript::Writer &SenderScript::Writer::select(int slot)
{
    m_out.append('\5');
    m_out.append(char(slot));
    return *this;
}

SenderScript::Writer &SenderScript::Writer::abort(const QByteArray &name, const QByteArray &content, size_t written)
{
    m_out.append('\6');
    literal(name);
    literal(content);
    number(written);
    return *this;
}

SenderScript::Writer &SenderScript::Writer::marker(int which, int length)
{
    m_out.append('\7');
    m_out.append(char(which + 3 * (length - 1)));
    return *this;
}

} // namespace zelvo::fuzz
