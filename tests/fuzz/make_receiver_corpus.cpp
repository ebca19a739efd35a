// Writes the receiver fuzzer's seed corpus: what senders write on their
// connections (files, junk, connections opening and closing) and where the
// byte stream is cut into arrivals, as SenderScript reads it.
// Usage: make-receiver-corpus DIRECTORY

#include <QDir>
#include <QFile>

#include <cstdio>

#include "GbkCodec.h"
#include "SenderScript.h"
#include "TransferMessages.h"

using zelvo::GbkCodec;
using zelvo::TransferMessages;
using zelvo::fuzz::SenderScript;
using Writer = SenderScript::Writer;

namespace {

QByteArray content(qsizetype size, int seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i * 31 + seed * 7) % 256);
    return out;
}

QByteArray gbk(const QString &text)
{
    return GbkCodec::encode(text).value();
}

const QByteArray End = TransferMessages::endMessage();

bool write(const QDir &dir, const char *fileName, const Writer &input)
{
    QFile out(dir.filePath(QString::fromLatin1(fileName)));
    const QByteArray bytes = input.bytes();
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
    bool ok = true;

    // Every message its own arrival, as the sender's pauses make them.
    ok &= write(dir, "normal-file", Writer().file("report.txt", content(100, 1)));
    ok &= write(dir, "empty-file", Writer().file("empty.txt", {}));
    ok &= write(dir, "gbk-name", Writer().file(gbk(QStringLiteral("报告.doc")), content(50, 2)));
    ok &= write(dir, "folder-names",
                Writer().file("a\\b\\c.txt", content(120, 3)).file("a/d.txt", content(10, 4)));

    Writer hostile;
    for (const char *bad : {"..\\..\\escape.txt", "/tmp/absolute.txt", "C:\\drive.txt", "a\\.\\b.txt", "a\\\\b.txt",
                            "trailing\\", "..", "a\x01" "b.txt", "", "\xff\xfe"})
        hostile.file(bad, content(20, 5));
    hostile.file("after.txt", content(5, 6));
    ok &= write(dir, "hostile-names", hostile);
    ok &= write(dir, "colon-folder", Writer().file(":x\\a.txt", content(12, 21)));

    // Something on disk in the way: a file where a folder must go, a
    // folder where a file must go, and the same name written twice.
    ok &= write(dir, "disk-conflicts",
                Writer()
                    .file("x", content(3, 13))
                    .file("x\\y", content(3, 14))
                    .file("d\\f", content(3, 15))
                    .file("d", content(3, 16))
                    .file("x", content(6, 17)));

    // Boundaries joined: each one on its own, then whole files in one
    // arrival, then several files in one.
    ok &= write(dir, "joined-boundaries",
                Writer()
                    .file("j1.bin", "abcdef", Writer::EveryBoundary & ~Writer::AfterName)
                    .file("j2.bin", "hello", Writer::EveryBoundary & ~Writer::AfterSize)
                    .file("j3.bin", "wxyz", Writer::EveryBoundary & ~Writer::AfterContent)
                    .file("j4.bin", "abc", Writer::BeforeName | Writer::AfterName | Writer::AfterSize)
                    .file("j5.bin", content(40, 30), Writer::BeforeName)
                    .file("j6.bin", "1", 0)
                    .file("j7", {}, 0)
                    .file("j8\\k.bin", content(9, 31), Writer::AfterEnd));

    // Content that starts with digits, joined to its size message: more
    // than one reading of the size may fit.
    ok &= write(dir, "size-digit-splits",
                Writer()
                    .file("d1.bin", "123", Writer::BeforeName | Writer::AfterEnd)
                    .file("d2.bin", "34abcdefghij", Writer::BeforeName | Writer::AfterEnd)
                    .file("d3.bin", "1" + End + "x", Writer::BeforeName | Writer::AfterEnd)
                    .file("d4.bin", "5" + End + content(20, 32), Writer::BeforeName | Writer::AfterEnd));

    // Names that hold the size marker followed by a digit or "-": message by
    // message, the name joined to its size, the whole file in one arrival,
    // and a lossy cut right after the digits inside the name.
    ok &= write(dir, "size-marker-names",
                Writer()
                    .file("report_sjcd123452.pdf", content(30, 33))
                    .file("sjcd12345-1.txt", content(12, 34))
                    .file("report_sjcd123452.pdf", content(31, 35), Writer::EveryBoundary & ~Writer::AfterName)
                    .file("sjcd12345-1.txt", content(13, 36), Writer::BeforeName | Writer::AfterEnd)
                    .file("report_sjcd123452.pdf", content(32, 37), Writer::EveryBoundary, {25})
                    .file("after.bin", "ok"));

    // Markers inside content, with the link cutting right before them.
    const QByteArray tricky = TransferMessages::nameMarker() + "n" + TransferMessages::sizeMarker() + "1z" + End
        + QByteArray("\0", 1) + End + TransferMessages::nameMarker();
    ok &= write(dir, "markers-inside-content",
                Writer()
                    .file("m.bin", tricky)
                    .file("m2.bin", tricky, Writer::EveryBoundary, {45})
                    .file("after.bin", "ok"));

    // A lossy link: cuts inside the markers, the name and the size digits.
    ok &= write(dir, "lossy-cuts",
                Writer()
                    .file("cut-name.bin", content(12, 40), Writer::EveryBoundary, {3, 10})
                    .file("cut-size.bin", content(123, 41), Writer::EveryBoundary, {30})
                    .file("cut-end.bin", content(5, 42), Writer::EveryBoundary, {36})
                    .file("whole.bin", content(5, 43)));

    // Junk between files: bytes without a file, end messages without a
    // file, and the start of each marker.
    ok &= write(dir, "junk",
                Writer()
                    .junk("stray bytes")
                    .cut()
                    .junk(End)
                    .cut()
                    .file("j.bin", content(7, 44))
                    .marker(0, 5)
                    .cut()
                    .file("k.bin", content(7, 45))
                    .marker(2, 9)
                    .marker(1, 9)
                    .junk("7")
                    .cut()
                    .file("l.bin", content(7, 46)));

    // Large arrivals: a 1 MiB file in one piece, 4 MiB of end messages in
    // one arrival (a cost per message that grows with the arrival shows as
    // a time-out), and a 1 MiB run of name markers cut short.
    ok &= write(dir, "large-arrivals",
                Writer()
                    .repeatedFile("big.bin", "0123456789abcdef", SenderScript::MaxRepeat)
                    .repeatedJunk(End, SenderScript::MaxRepeat)
                    .repeatedJunk(End, SenderScript::MaxRepeat)
                    .repeatedJunk(End, SenderScript::MaxRepeat)
                    .repeatedJunk(End, SenderScript::MaxRepeat)
                    .cut()
                    .repeatedJunk("wjm1234", SenderScript::MaxRepeat)
                    .cut()
                    .file("last.bin", "x")
                    .repeatedFile("digits.bin", "1", 4096, 0));

    // Two peers at once, message by message: the same name from both (the
    // one that ends last stays), and one peer's file where the other makes
    // a folder of that name.
    ok &= write(dir, "two-peers",
                Writer()
                    .file("same.txt", "from-0..", Writer::BeforeName | Writer::AfterName)
                    .open()
                    .file("same.txt", "from-1..", Writer::BeforeName | Writer::AfterName)
                    .select(0)
                    .cut()
                    .file("n", "ab")
                    .select(1)
                    .cut()
                    .file("n\\m", "cde")
                    .select(0)
                    .cut());

    // Connections closing: a sender that stops mid-file (in its name, its
    // size, its content, its end), writes on a slot that is gone, a slot
    // opened again.
    ok &= write(dir, "closes-mid-file",
                Writer()
                    .file("p0.bin", content(10, 26))
                    .abort("p0-cut.bin", content(50, 26), 30)
                    .file("lost.bin", "on a closed slot")
                    .open()
                    .abort("p1.bin", content(10, 28), 12)
                    .open()
                    .abort("p2.bin", content(10, 28), 20)
                    .open()
                    .abort("p3.bin", content(10, 28), 52)
                    .open()
                    .file("p4.bin", content(4, 35))
                    .close()
                    .open()
                    .file("p5.bin", content(4, 36)));

    // Every slot taken (one more open changes nothing), each with a file
    // on the way, ended in turn from the last slot to the first.
    Writer crowd;
    for (int slot = 0; slot < SenderScript::Slots; ++slot) {
        if (slot > 0)
            crowd.open();
        crowd.file(QStringLiteral("s%1.bin").arg(slot).toLatin1(), content(2, 36 + slot),
                   Writer::BeforeName | Writer::AfterName | Writer::AfterSize);
    }
    crowd.open();
    for (int slot = SenderScript::Slots - 1; slot >= 0; --slot)
        crowd.select(slot).cut();
    ok &= write(dir, "every-slot", crowd);
    return ok ? 0 : 1;
}
