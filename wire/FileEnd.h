#pragma once

#include <QByteArray>

namespace zelvo {

// How one file's stream on the legacy wire ended, as far as its bytes can
// tell.  Only Complete lets a file be put in place.
struct FileEnd {
    enum class Kind {
        Complete,     // the size was read whole and exactly that many content bytes came before the end message
        NoFile,       // an end message with no name message before it, or bytes that belonged to no file before a name
        NoSize,       // the file ended before its size message came
        SenderFailed, // the size was negative: the sender could not read the file
        BadSize,      // the size text cannot be a file size
        Short,        // fewer content bytes than announced came before the end message
        Long,         // more bytes than announced came before the end message
        Uncertain,    // the bytes also fit another reading of where the size ends and the content begins
        NoEnd,        // the announced content came, then a name message instead of the end message
        CutOff,       // the stream stopped in the middle of the file (NoFile: between files, with unplaced bytes)
    };

    FileEnd() = default;
    explicit FileEnd(Kind how) : kind(how) {}

    Kind kind = Kind::CutOff;
    qint64 content = 0;   // bytes that came after the size (all of them, also past the announced size)
    qint64 announced = 0; // the size read
    qint64 unplaced = 0;  // NoFile: bytes that belonged to no file since the previous message
    QByteArray name;      // NoSize when the stream stopped before the name was whole: the part of it that came
};

} // namespace zelvo
