#include "ReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace zelvo {

namespace {

// One read at offset; retried when interrupted.
qint64 readAt(int fd, char *into, qint64 size, qint64 offset)
{
    for (;;) {
        const ssize_t got = ::pread(fd, into, size_t(size), off_t(offset));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

} // namespace

// Shared by the reader and the requests that fill it, so the file stays
// open until a read under way has ended.
struct ReadAhead::State {
    mutable std::mutex mutex;
    mutable std::condition_variable arrived; // a piece came, or the reading ended
    int fd = -1;
    Plan plan;
    std::function<void()> notify; // tells the caller, found empty, that something came
    std::deque<Piece> pieces;
    qint64 buffered = 0;     // memory of the pieces read and not taken
    qint64 tapped = 0;       // bytes read for the tap only
    qint64 takenContent = 0; // content of the pieces taken
    bool ended = false;
    int error = 0;
    bool stopped = false; // the reader is gone
    bool filling = false; // a request to read more is queued or running
    // Used by the request that reads only.
    qint64 next = 0; // offset of the next read
    QByteArray scratch;

    ~State();
    // Reads one piece (or one stretch for the tap only); whether more is
    // to be read now.
    bool fillOne();
};

ReadAhead::State::~State()
{
    if (fd >= 0)
        ::close(fd);
}

bool ReadAhead::State::fillOne()
{
    {
        const std::lock_guard lock(mutex);
        if (stopped || ended || buffered >= plan.aheadBytes) {
            filling = false;
            return false;
        }
    }
    Piece piece;
    bool end = false;
    int failure = 0;
    if (next < plan.tapOnly) {
        // Read for the tap only: content the peer holds already.
        const qint64 want = std::min(plan.pieceBytes, plan.tapOnly - next);
        scratch.resize(want);
        const qint64 got = readAt(fd, scratch.data(), want, next);
        if (got <= 0) {
            end = true;
            failure = got < 0 ? errno : 0;
        } else {
            if (plan.tap)
                plan.tap(QByteArrayView(scratch.constData(), got));
            next += got;
        }
    } else {
        const qint64 want = plan.endAt < 0 ? plan.pieceBytes : std::min(plan.pieceBytes, plan.endAt - next);
        if (want <= 0) {
            end = true;
        } else {
            qint64 got = 0;
            const Fill fill = [&](char *into) {
                got = readAt(fd, into, want, next);
                if (got < 0)
                    failure = errno;
                else if (got > 0 && plan.tap)
                    plan.tap(QByteArrayView(into, got));
                return got;
            };
            if (plan.shape) {
                piece.bytes = plan.shape(want, fill);
            } else {
                piece.bytes.resize(want);
                fill(piece.bytes.data());
                piece.bytes.resize(std::max<qint64>(got, 0));
            }
            if (got <= 0 || piece.bytes.isEmpty()) {
                end = true;
                piece = Piece();
            } else {
                piece.content = got;
                next += got;
            }
        }
    }
    bool tell = false;
    bool more = false;
    {
        const std::lock_guard lock(mutex);
        if (stopped) {
            filling = false;
            return false;
        }
        if (end) {
            ended = true;
            error = failure;
            tell = pieces.empty();
        } else if (piece.content > 0) {
            tell = pieces.empty();
            buffered += piece.bytes.size();
            pieces.push_back(std::move(piece));
        } else {
            tapped = next; // bytes read for the tap only
        }
        more = !ended && buffered < plan.aheadBytes;
        if (!more)
            filling = false;
    }
    arrived.notify_all();
    if (tell && notify)
        notify();
    return more;
}

std::unique_ptr<ReadAhead> ReadAhead::make(int fd, const Plan &plan, std::function<void()> notify,
                                           const std::function<void(std::function<bool()> fillOne)> &schedule)
{
    auto state = std::make_shared<State>();
    state->fd = fd;
    state->plan = plan;
    state->plan.pieceBytes = std::max<qint64>(1, plan.pieceBytes);
    state->plan.aheadBytes = std::max(state->plan.pieceBytes, plan.aheadBytes);
    state->notify = std::move(notify);
    const std::weak_ptr<State> weak = state;
    std::unique_ptr<ReadAhead> reader(new ReadAhead(state, [weak, schedule] {
        if (const std::shared_ptr<State> alive = weak.lock())
            schedule([alive] { return alive->fillOne(); });
    }));
    reader->fillWhenLow();
    return reader;
}

ReadAhead::ReadAhead(std::shared_ptr<State> state, std::function<void()> requestFill)
    : m_state(std::move(state)), m_requestFill(std::move(requestFill))
{
}

ReadAhead::~ReadAhead()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->stopped = true;
    m_state->pieces.clear();
}

bool ReadAhead::ready() const
{
    const std::lock_guard lock(m_state->mutex);
    return !m_state->pieces.empty() || m_state->ended;
}

bool ReadAhead::waitReady(int ms) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->arrived.wait_for(lock, std::chrono::milliseconds(ms),
                                     [this] { return !m_state->pieces.empty() || m_state->ended; });
}

bool ReadAhead::take(Piece *piece)
{
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->pieces.empty())
            return false;
        *piece = std::move(m_state->pieces.front());
        m_state->pieces.pop_front();
        m_state->buffered -= piece->bytes.size();
        m_state->takenContent += piece->content;
    }
    fillWhenLow();
    return true;
}

void ReadAhead::fillWhenLow()
{
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->filling || m_state->ended || m_state->stopped || m_state->buffered >= m_state->plan.aheadBytes)
            return;
        m_state->filling = true;
    }
    m_requestFill();
}

bool ReadAhead::ended() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->ended && m_state->pieces.empty();
}

int ReadAhead::error() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->error;
}

qint64 ReadAhead::taken() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->tapped + m_state->takenContent;
}

} // namespace zelvo
