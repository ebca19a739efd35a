#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstring>

#include "LaneFrameWriter.h"

// A lane data frame carrying chunk, composed the way the sender composes
// its frames (empty where the writer refuses the chunk).
inline QByteArray laneDataFrame(quint32 id, QByteArrayView chunk)
{
    return zelvo::LaneFrameWriter::data(id, chunk.size(), [chunk](char *into) {
        std::memcpy(into, chunk.data(), size_t(chunk.size()));
        return qint64(chunk.size());
    });
}
