// Writes the receiver fuzzer's seed corpus: real message sequences as
// senders put them on their connections, cut into arrivals the way TCP may
// deliver them (one message each, or several joined), with connections
// opening and closing between them, joined by ArrivalFrames.
// Usage: make-receiver-corpus DIRECTORY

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

QByteArray size(qint64 bytes)
{
    return TransferMessages::sizeMessage(bytes);
}

const QByteArray End = TransferMessages::endMessage();

// Name, size, the content in chunks of chunk bytes, end.
Events file(const QByteArray &nameMessage, const QByteArray &data, qsizetype chunk)
{
    Events out = arrivals({nameMessage, size(data.size())});
    for (qsizetype at = 0; at < data.size(); at += chunk)
        out.append(ArrivalFrames::arrival(data.mid(at, chunk)));
    out.append(ArrivalFrames::arrival(End));
    return out;
}

// The whole file as one arrival: every message joined to the next.
QByteArray wholeFile(const QByteArray &nameMessage, const QByteArray &data)
{
    return nameMessage + size(data.size()) + data + End;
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
    const auto select = ArrivalFrames::select;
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
                arrivals({name(QStringLiteral("joined.bin")), size(20), content(11, 7), content(9, 8) + End}));

    // Each boundary joined on its own: name and size, size and content, the
    // last content and the end, the end and the next name, the end and the
    // next size message; then a whole file in one arrival, and three.
    ok &= write(dir, "joined-boundaries",
                arrivals({name(QStringLiteral("j1.bin")) + size(6), QByteArray("abcdef"), End,
                          name(QStringLiteral("j2.bin")), size(5) + "hello", End,
                          name(QStringLiteral("j3.bin")), size(4), QByteArray("wxyz") + End + name(QStringLiteral("j4.bin")),
                          size(3), QByteArray("abc"), End + size(0), End,
                          wholeFile(name(QStringLiteral("j5.bin")), content(40, 30)),
                          wholeFile(name(QStringLiteral("j6.bin")), "1") + wholeFile(name(QStringLiteral("j7")), {})
                              + wholeFile(name(QStringLiteral("j8\\k.bin")), content(9, 31))}));

    // A size message joined to content that starts with digits: only the
    // split that leaves exactly the file and its end message is certain;
    // with none or two of them the file comes out short and is discarded.
    // "315y<end>" + 20 bytes + <end>: both 3 bytes ("15y") and 31 bytes
    // ("5y<end>" + 20 bytes) are followed by an end message.
    ok &= write(dir, "size-digit-splits",
                arrivals({name(QStringLiteral("d1.bin")) + size(3) + "123" + End,
                          name(QStringLiteral("d2.bin")) + size(12) + "34abcdefghij" + End,
                          name(QStringLiteral("d3.bin")), size(1) + "1" + End + "x",
                          name(QStringLiteral("d4.bin")), size(2) + "5" + content(3, 32), content(7, 33), End,
                          name(QStringLiteral("d5.bin")) + size(315) + "y" + End + QByteArray(20, 'f') + End, End}));

    // Content and end without a name, a name that replaces an unfinished
    // file, and content after the end.
    ok &= write(dir, "restarts",
                arrivals({content(30, 9), End, name(QStringLiteral("first.txt")), content(40, 10),
                          name(QStringLiteral("second.txt")), content(25, 11), End, content(8, 12), End}));

    // Zero bytes: in content, after a name and after an end marker.
    ok &= write(dir, "zero-bytes",
                arrivals({name(QStringLiteral("z.bin")) + QByteArray("\0tail", 5), QByteArray("ab\0wjm12345", 11),
                          QByteArray("\0\0\0", 3), End + QByteArray("\0junk", 5)}));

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
                arrivals({name(QStringLiteral("big.bin")), "sjcd1234599999999999999999999", content(30, 18), End,
                          name(QStringLiteral("neg.bin")), "sjcd12345-5", content(30, 19), End,
                          name(QStringLiteral("wide.bin")), "sjcd12345\xa3\xb3", content(3, 20), End}));

    // Chunks that start with a marker inside the announced content, and a
    // file that shrank while it was sent (its end comes early).
    ok &= write(dir, "markers-inside-content",
                arrivals({name(QStringLiteral("m.bin")), size(60), TransferMessages::nameMarker() + content(12, 22),
                          TransferMessages::sizeMarker() + "7", End + content(21, 23), End,
                          name(QStringLiteral("short.bin")), size(100), content(30, 25), End}));

    // Two peers sending at once, chunk by chunk: the same name from both
    // (the one that ends last stays), and one peer's file where the other
    // makes a folder of that name later (the file cannot be put in place).
    Events twoPeers = arrivals({name(QStringLiteral("same.txt")), size(8), QByteArray("from-0..")});
    twoPeers += ArrivalFrames::open();
    twoPeers += arrivals({name(QStringLiteral("same.txt")), size(8), QByteArray("from-1..")});
    twoPeers += select(0);
    twoPeers += arrivals({End, name(QStringLiteral("n")), size(2), QByteArray("ab")});
    twoPeers += select(1);
    twoPeers += arrivals({End, name(QStringLiteral("n\\m")), size(3) + "cde" + End});
    twoPeers += select(0);
    twoPeers += arrivals({End});
    ok &= write(dir, "two-peers", twoPeers);

    // Connections closing mid-file (the file is given up, the others go
    // on), arrivals for a connection that is gone, a slot opened again, and
    // a close right after a file ended, before it is in place.
    Events closes = arrivals({name(QStringLiteral("p0.bin")), size(50), content(10, 26)});
    closes += ArrivalFrames::open();
    closes += arrivals({name(QStringLiteral("p1.bin")), size(10), content(5, 28)});
    closes += ArrivalFrames::open();
    closes += arrivals({wholeFile(name(QStringLiteral("p2.bin")), content(7, 27))});
    closes += ArrivalFrames::close();
    closes += select(1);
    closes += ArrivalFrames::close();
    closes += arrivals({content(5, 29), End});
    closes += select(0);
    closes += arrivals({content(40, 34) + End});
    closes += ArrivalFrames::open();
    closes += file(name(QStringLiteral("p1-again.bin")), content(4, 35), 4);
    ok &= write(dir, "closes-mid-file", closes);

    // Every slot taken (one more open changes nothing), each with a file
    // on the way, ended in turn from the last slot to the first.
    Events crowd;
    for (int slot = 0; slot < ArrivalFrames::Slots; ++slot) {
        if (slot > 0)
            crowd += ArrivalFrames::open();
        crowd += arrivals({name(QStringLiteral("s%1.bin").arg(slot)) + size(2), content(2, 36 + slot)});
    }
    crowd += ArrivalFrames::open();
    for (int slot = ArrivalFrames::Slots - 1; slot >= 0; --slot) {
        crowd += select(slot);
        crowd += arrivals({End});
    }
    ok &= write(dir, "every-slot", crowd);
    return ok ? 0 : 1;
}
