// Writes the receiver fuzzer's seed corpus: real message sequences as a
// sender puts them on the connection, with connection changes between
// them, joined by ArrivalFrames.  Usage: make-receiver-corpus DIRECTORY

#include <QDir>
#include <QFile>
#include <QList>

#include <cstdio>

#include "ArrivalFrames.h"
#include "GbkCodec.h"
#include "TransferMessages.h"

using zelvo::GbkCodec;
using zelvo::TransferMessages;
using zelvo::fuzz::ArrivalFrames;

namespace {

using Events = QList<ArrivalFrames::Event>;

Events arrivals(std::initializer_list<QByteArray> list)
{
    Events out;
    for (const QByteArray &bytes : list)
        out.append(ArrivalFrames::arrival(bytes));
    return out;
}

QByteArray content(qsizetype size, int seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i * 31 + seed * 7) % 256);
    return out;
}

QByteArray name(const QString &text)
{
    return TransferMessages::nameMessage(GbkCodec::encode(text).value());
}

// Name, size, the content in chunks of chunk bytes, end.
Events file(const QByteArray &nameMessage, const QByteArray &data, qsizetype chunk)
{
    Events out = arrivals({nameMessage, TransferMessages::sizeMessage(data.size())});
    for (qsizetype at = 0; at < data.size(); at += chunk)
        out.append(ArrivalFrames::arrival(data.mid(at, chunk)));
    out.append(ArrivalFrames::arrival(TransferMessages::endMessage()));
    return out;
}

bool write(const QDir &dir, const char *fileName, const Events &events)
{
    QFile out(dir.filePath(QString::fromLatin1(fileName)));
    const QByteArray bytes = ArrivalFrames::join(events);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path()))
        return 1;
    const QByteArray end = TransferMessages::endMessage();
    bool ok = true;

    ok &= write(dir, "normal-file", file(name(QStringLiteral("report.txt")), content(700, 1), 300));
    ok &= write(dir, "empty-file", file(name(QStringLiteral("empty.txt")), {}, 1));
    ok &= write(dir, "gbk-name", file(name(QStringLiteral("报告.doc")), content(50, 2), 50));

    Events folders = file(name(QStringLiteral("a\\b\\c.txt")), content(120, 3), 100);
    folders += file(name(QStringLiteral("a/d.txt")), content(10, 4), 10);
    ok &= write(dir, "folder-names", folders);

    Events hostile;
    for (const char *bad : {"..\\..\\escape.txt", "/tmp/absolute.txt", "C:\\drive.txt", "a\\.\\b.txt", "a\\\\b.txt",
                            "trailing\\", "..", "a\x01" "b.txt"})
        hostile += file(TransferMessages::nameMessage(bad), content(20, 5), 20);
    hostile += file(name(QStringLiteral("after.txt")), content(5, 6), 5);
    ok &= write(dir, "hostile-names", hostile);

    // A folder component that Qt could take for a resource path.
    ok &= write(dir, "colon-folder", file(name(QStringLiteral(":x\\a.txt")), content(12, 21), 12));

    // The last chunk and the end message in one arrival.
    ok &= write(dir, "joined-end",
                arrivals({name(QStringLiteral("joined.bin")), TransferMessages::sizeMessage(20), content(11, 7),
                 content(9, 8) + end}));

    // Content and end without a name, a name that replaces an unfinished
    // file, and content after the end.
    ok &= write(dir, "restarts",
                arrivals({content(30, 9), end, name(QStringLiteral("first.txt")), content(40, 10),
                 name(QStringLiteral("second.txt")), content(25, 11), end, content(8, 12), end}));

    // Zero bytes: in content, after a name and after an end marker.
    ok &= write(dir, "zero-bytes",
                arrivals({name(QStringLiteral("z.bin")) + QByteArray("\0tail", 5), QByteArray("ab\0wjm12345", 11),
                 QByteArray("\0\0\0", 3), end + QByteArray("\0junk", 5)}));

    // Something on disk in the way: a file where a folder must go, a
    // folder where a file must go, and the same name written twice.
    Events conflicts = file(name(QStringLiteral("x")), content(3, 13), 3);
    conflicts += file(name(QStringLiteral("x\\y")), content(3, 14), 3);
    conflicts += file(name(QStringLiteral("d\\f")), content(3, 15), 3);
    conflicts += file(name(QStringLiteral("d")), content(3, 16), 3);
    conflicts += file(name(QStringLiteral("x")), content(6, 17), 3);
    ok &= write(dir, "disk-conflicts", conflicts);

    // Sizes far from the content: beyond 64 bits, negative, full-width.
    ok &= write(dir, "odd-sizes",
                arrivals({name(QStringLiteral("big.bin")), "sjcd1234599999999999999999999", content(30, 18), end,
                 name(QStringLiteral("neg.bin")), "sjcd12345-5", content(30, 19), end,
                 name(QStringLiteral("wide.bin")), "sjcd12345\xa3\xb3", content(3, 20), end}));
    // Chunks that start with a marker inside the announced content, and a
    // file that shrank while it was sent (its end comes early).
    ok &= write(dir, "markers-inside-content",
                arrivals({name(QStringLiteral("m.bin")), TransferMessages::sizeMessage(60),
                          TransferMessages::nameMarker() + content(12, 22), TransferMessages::sizeMarker() + "7",
                          end + content(21, 23), end, name(QStringLiteral("short.bin")),
                          TransferMessages::sizeMessage(100), content(30, 25), end}));

    // A new peer mid-file may start over with a name message; a connection
    // lost mid-file gives the file up.
    Events peers = arrivals({name(QStringLiteral("p1.bin")), TransferMessages::sizeMessage(50), content(10, 26)});
    peers.append(ArrivalFrames::connectionChanged());
    peers += file(name(QStringLiteral("p2.bin")), content(7, 27), 7);
    peers += arrivals({name(QStringLiteral("p3.bin")), TransferMessages::sizeMessage(10), content(5, 28)});
    peers.append(ArrivalFrames::connectionLost());
    peers += arrivals({content(5, 29), end});
    ok &= write(dir, "connection-events", peers);
    return ok ? 0 : 1;
}
