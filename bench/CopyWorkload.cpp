/*
 * Builds the benchmark's copy workloads on disk. Each factory sets parent and top, then calls
 * addFile for each file. addFile makes the file's folder and writes the file through PatternFile;
 * only when that succeeds does it append the relative path and add the size to bytes. Every file's
 * seed comes from its index, and sourceTree draws its layout from a generator with a fixed seed,
 * so two runs build byte-identical trees. A failed write sets error and ends the loop, so files
 * and bytes then cover only the files written before it.
 */
#include "CopyWorkload.h"

#include <QDir>
#include <cmath>

#include "PatternFile.h"

namespace zelvo::bench {

namespace {

// A small deterministic generator (splitmix64).
class Numbers {
public:
    explicit Numbers(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Takes the top 53 bits, a double's precision, and divides by 2^53, so the result is always
    // below 1.
    double uniform() { return double(next() >> 11) / double(1ULL << 53); } // [0, 1)
    double normal() // Box-Muller
    {
        // 1 - uniform() lies in (0, 1], so log() never gets zero.
        const double u = 1.0 - uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * uniform());
    }

private:
    quint64 m_state;
};

bool addFile(CopyWorkload &w, const QString &relative, qint64 size, quint64 seed, QString *error)
{
    const QString path = w.pathOf(relative);
    // Drops the last path part: parent/source-tree/dir-3/file-00007.h gives
    // parent/source-tree/dir-3.
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    if (!PatternFile::write(path, size, seed)) {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    w.files.append(relative);
    w.bytes += size;
    return true;
}

} // namespace

CopyWorkload CopyWorkload::oneFile(const QString &parent, qint64 size, QString *error)
{
    CopyWorkload w;
    w.parent = parent;
    w.top = QStringLiteral("one-file.bin");
    addFile(w, w.top, size, 71, error);
    return w;
}

CopyWorkload CopyWorkload::manyFiles(const QString &parent, int count, qint64 size, QString *error)
{
    CopyWorkload w;
    w.parent = parent;
    w.top = QStringLiteral("many-files");
    for (int i = 0; i < count; ++i) {
        if (!addFile(w, w.top + QStringLiteral("/small-%1.bin").arg(i, 4, 10, QLatin1Char('0')), size,
                     quint64(5000 + i), error))
            break;
    }
    return w;
}

CopyWorkload CopyWorkload::sourceTree(const QString &parent, int count, QString *error)
{
    CopyWorkload w;
    w.parent = parent;
    w.top = QStringLiteral("source-tree");
    static const char *const Kinds[] = {".cpp", ".h", ".txt", ".md", ".png", ".json", ".sh", ".ts"};
    Numbers numbers(2026);
    // Folders made as the files go: a new one for about every 12 files,
    // under a folder already there, at most four deep.
    QStringList folders{w.top};
    for (int i = 0; i < count; ++i) {
        if (numbers.uniform() < 1.0 / 12.0) {
            const QString under = folders.at(qsizetype(numbers.next() % quint64(folders.size())));
            // Top has no slash, so new folders stop at four levels below it; a draw that lands on
            // a folder already that deep adds nothing.
            if (under.count(QLatin1Char('/')) < 4)
                folders.append(under + QStringLiteral("/dir-%1").arg(folders.size()));
        }
        const QString folder = folders.at(qsizetype(numbers.next() % quint64(folders.size())));
        // Log-normal around 3 KiB; 1 in 100 empty; at most 8 MiB.
        qint64 size = qint64(3000.0 * std::exp(1.4 * numbers.normal()));
        if (numbers.uniform() < 0.01)
            size = 0;
        // Before this cap, normal() = 1 gives 3000·e^1.4, truncated to 12165 bytes, and -1 gives
        // 739; the cap only bites above about 5.7 standard deviations.
        size = qMin<qint64>(size, 8 * 1024 * 1024);
        const QString name = QStringLiteral("file-%1%2").arg(i, 5, 10, QLatin1Char('0')).arg(
            QLatin1String(Kinds[numbers.next() % (sizeof Kinds / sizeof *Kinds)]));
        if (!addFile(w, folder + QLatin1Char('/') + name, size, quint64(90000 + i), error))
            break;
    }
    return w;
}

QStringList CopyWorkload::sample(int n) const
{
    if (n >= files.size())
        return files;
    QStringList picked;
    // With 10 files and n = 4 this picks indexes 0, 2, 5 and 7; the 64-bit product keeps i·size
    // from overflowing an int.
    for (int i = 0; i < n; ++i)
        picked.append(files.at(qsizetype(qint64(i) * files.size() / n)));
    return picked;
}

} // namespace zelvo::bench
