#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <memory>

namespace zelvo {

// A file being read for sending, a few pieces ahead of its caller, by
// StorageWorker's threads: the caller takes pieces that are already read
// instead of waiting for the disk.  Pieces come in file order; each is read
// with one call at its offset, so a file that changes while it is read
// gives what was there when each piece was read.
//
// Destroyed, it reads no more; the file is closed once a read that is
// under way has ended.
class ReadAhead {
public:
    // Fills into with up to the bytes asked for; the bytes read, 0 at the
    // end of the file, or -1 with errno set.
    using Fill = std::function<qint64(char *into)>;

    struct Plan {
        // Bytes per piece.
        qint64 pieceBytes = 1024 * 1024;
        // Bytes read ahead of the caller, at least one piece.
        qint64 aheadBytes = 4 * 1024 * 1024;
        // Where pieces end: the file's end when negative.  A file that ends
        // before this ends the reading with error() 0.
        qint64 endAt = -1;
        // Bytes from the start read for tap only, before the first piece.
        qint64 tapOnly = 0;
        // Sees every byte read, in order, on the reading thread.
        std::function<void(QByteArrayView bytes)> tap;
        // Makes a piece of up to want bytes of content on the reading
        // thread, reading them through fill (say, straight into a frame);
        // an empty result ends the reading.  Unset: the piece is the
        // content itself.
        std::function<QByteArray(qint64 want, const Fill &fill)> shape;
    };

    struct Piece {
        QByteArray bytes;
        qint64 content = 0; // bytes of the file in it
    };

    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // A piece can be taken, or the reading has ended.
    bool ready() const;
    // Waits up to ms for ready(); returns it.
    bool waitReady(int ms) const;
    // Takes the next piece; false when none is read yet or the reading has
    // ended (ended() tells which).
    bool take(Piece *piece);
    // No piece will come any more: the end was reached, or a read failed.
    bool ended() const;
    // errno of the failed read; 0 while none failed (the end of the file
    // before endAt included).
    int error() const;
    // Bytes of the file taken so far (tapOnly included).
    qint64 taken() const;

private:
    friend class StorageWorker;
    struct State;
    // A reader of fd (which now belongs to it) after plan; notify as
    // StorageWorker::readAhead() tells.  schedule queues fillOne, which
    // reads a piece and says whether to queue it again.
    static std::unique_ptr<ReadAhead> make(int fd, const Plan &plan, std::function<void()> notify,
                                           const std::function<void(std::function<bool()> fillOne)> &schedule);
    ReadAhead(std::shared_ptr<State> state, std::function<void()> requestFill);
    void fillWhenLow();

    std::shared_ptr<State> m_state;
    std::function<void()> m_requestFill;
};

} // namespace zelvo
