#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

#include "LaneFrames.h"

namespace zelvo {

// Composes the frames of the lane (see LaneFrames.h); LaneFrameReader reads
// them.  A frame whose fields the reader would refuse (a hello whose address
// is not 16 bytes or whose port is 0, a path that is empty
// or longer than MaxPathBytes, a size beyond MaxSize, an offset past the
// size, permission bits beyond 07777, a chunk that is empty or longer than
// MaxChunk, a hash that is not HashBytes long) is not composed: the result is
// empty.  A reason text longer than MaxReasonBytes is cut at a character
// boundary.
class LaneFrameWriter {
public:
    static QByteArray hello(const lane::Hello &hello);
    static QByteArray fileHeader(const lane::FileHeader &header);
    // A data frame whose content is written straight into it: fill puts at
    // most maxBytes (1 .. MaxChunk) bytes at into and returns how many; the
    // frame is empty when it returns none (0 or less) or too many.
    static QByteArray data(quint32 id, qsizetype maxBytes, const std::function<qint64(char *into)> &fill);
    static QByteArray end(const lane::End &end);
    static QByteArray resumeQuery(const lane::ResumeQuery &query);
    static QByteArray resumeAnswer(const lane::ResumeAnswer &answer);
    static QByteArray error(const lane::Notice &notice);
    static QByteArray close(const lane::Notice &notice);
    static QByteArray receipt(const lane::Receipt &receipt);
};

} // namespace zelvo
