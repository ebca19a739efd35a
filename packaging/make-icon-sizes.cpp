// Build-time helper: scales the program icon to the square sizes of the
// hicolor icon theme.  Usage: make-icon-sizes INPUT.png OUTDIR SIZE...
// Writes OUTDIR/SIZE.png for each size; exits non-zero on any failure so a
// broken or missing icon stops the build instead of shipping a hole.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>

namespace {

// Fits the picture into a size x size transparent square, keeping its
// aspect ratio, so a non-square source is never stretched.
QImage squareIcon(const QImage& source, int size)
{
    const QImage scaled = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    painter.end();
    return canvas;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s INPUT.png OUTDIR SIZE...\n", argv[0]);
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString outDir = QString::fromLocal8Bit(argv[2]);

    QImage source(input);
    if (source.isNull()) {
        std::fprintf(stderr, "%s: cannot read image %s\n", argv[0], argv[1]);
        return 1;
    }
    source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "%s: cannot create %s\n", argv[0], argv[2]);
        return 1;
    }

    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLatin1(argv[i]).toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            std::fprintf(stderr, "%s: bad size %s\n", argv[0], argv[i]);
            return 2;
        }
        const QString target = QDir(outDir).filePath(QString::number(size) + QStringLiteral(".png"));
        if (!squareIcon(source, size).save(target, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(target));
            return 1;
        }
    }
    return 0;
}
