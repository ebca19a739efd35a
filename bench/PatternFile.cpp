/*
 * Writes and compares the benchmark's test files. write() builds one 1 MiB block from the seed and
 * writes it repeatedly, overwriting its first 8 bytes with block index XOR seed each time, then
 * fsyncs the result. firstDifference() reads both files in 1 MiB rounds and reports where they
 * part. Both give up when StopFlag is raised.
 */
#include "PatternFile.h"

#include <QFile>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "StopFlag.h"

namespace zelvo::bench {

namespace {

constexpr qint64 BlockSize = 1024 * 1024;

std::vector<char> patternBlock(quint64 seed)
{
    std::vector<char> block(static_cast<size_t>(BlockSize));
    // Multiplying by an odd constant and then adding one maps distinct seeds to distinct starting
    // states.
    quint64 x = seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL;
    // The block size is a multiple of 8, so each step fills exactly one whole 8-byte slot.
    for (size_t i = 0; i < block.size(); i += sizeof x) {
        // xorshift64
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(block.data() + i, &x, sizeof x);
    }
    return block;
}

// Reads until the buffer is full or the file ends.
qint64 readFull(QFile &file, char *data, qint64 size)
{
    qint64 total = 0;
    while (total < size) {
        const qint64 n = file.read(data + total, size - total);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

} // namespace

bool PatternFile::write(const QString &path, qint64 size, quint64 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::vector<char> block = patternBlock(seed);
    for (qint64 index = 0, offset = 0; offset < size; ++index, offset += BlockSize) {
        if (StopFlag::raised())
            return false;
        // For seed 71, block 0 is stamped 71 and block 1 is stamped 70.
        const quint64 stamp = quint64(index) ^ seed;
        std::memcpy(block.data(), &stamp, sizeof stamp);
        // The last block may be short: 2.5 MiB is written as 1, 1 and 0.5 MiB; size 0 writes
        // nothing but still syncs.
        const qint64 n = qMin(BlockSize, size - offset);
        if (file.write(block.data(), n) != n)
            return false;
    }
    // On disk before the measurement starts, so that writing it back does
    // not compete with the run.
    return file.flush() && ::fsync(file.handle()) == 0;
}

qint64 PatternFile::firstDifference(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return -2;
    std::vector<char> ba(static_cast<size_t>(BlockSize));
    std::vector<char> bb(static_cast<size_t>(BlockSize));
    qint64 offset = 0;
    for (;;) {
        if (StopFlag::raised())
            return -2;
        // readFull makes a short count mean end of file, so both files stay aligned at offset.
        const qint64 na = readFull(fa, ba.data(), BlockSize);
        const qint64 nb = readFull(fb, bb.data(), BlockSize);
        if (na < 0 || nb < 0)
            return -2;
        const qint64 common = qMin(na, nb);
        if (std::memcmp(ba.data(), bb.data(), size_t(common)) != 0) {
            for (qint64 i = 0; i < common; ++i) {
                if (ba[size_t(i)] != bb[size_t(i)])
                    return offset + i;
            }
        }
        // One file ended inside this round: 3 MiB against an equal 2.5 MiB prefix returns 2.5 MiB
        // in the third round.
        if (na != nb)
            return offset + common;
        if (na == 0)
            return -1;
        offset += na;
    }
}

} // namespace zelvo::bench
