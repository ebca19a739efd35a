#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "DropExpander.h"

using namespace zelvo;

namespace {

void touch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
    file.write("x");
}

QStringList names(const QList<QueueEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out.append(e.name);
    return out;
}

QStringList paths(const QList<QueueEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out.append(e.path);
    return out;
}

} // namespace

class TestDropExpander : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void expandsFoldersAndFiles()
    {
        QTemporaryDir tmp;
        QDir root(tmp.path());
        root.mkpath(QStringLiteral("photos/2024"));
        root.mkpath(QStringLiteral("photos/empty"));
        root.mkpath(QStringLiteral("outdir"));
        touch(root.filePath(QStringLiteral("photos/b.jpg")));
        touch(root.filePath(QStringLiteral("photos/a.jpg")));
        touch(root.filePath(QStringLiteral("photos/2024/c.jpg")));
        touch(root.filePath(QStringLiteral("photos/2024/.hidden")));
        touch(root.filePath(QStringLiteral("outdir/secret.txt")));
        touch(root.filePath(QStringLiteral("outside.txt")));
        touch(root.filePath(QStringLiteral("乗.txt")));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("outside.txt")), root.filePath(QStringLiteral("photos/link.txt"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("outdir")), root.filePath(QStringLiteral("photos/dirlink"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("photos/a.jpg")), root.filePath(QStringLiteral("photos/2024/inside.jpg"))));

        QStringList problems;
        const QList<QueueEntry> entries = DropExpander::expand(
            {root.filePath(QStringLiteral("乗.txt")), root.filePath(QStringLiteral("photos/")), root.filePath(QStringLiteral("missing"))},
            &problems);

        QCOMPARE(names(entries), (QStringList{QStringLiteral("乗.txt"), "photos\\2024\\.hidden", "photos\\2024\\c.jpg",
                                              "photos\\a.jpg", "photos\\b.jpg"}));
        QCOMPARE(paths(entries), (QStringList{root.filePath(QStringLiteral("乗.txt")), root.filePath("photos/2024/.hidden"),
                                              root.filePath("photos/2024/c.jpg"), root.filePath("photos/a.jpg"),
                                              root.filePath("photos/b.jpg")}));
        QCOMPARE(problems.size(), 1);
        QVERIFY(problems.at(0).contains(root.filePath(QStringLiteral("missing"))));
    }

    void emptyFolderQueuesNothing()
    {
        QTemporaryDir tmp;
        QDir(tmp.path()).mkpath(QStringLiteral("empty/sub"));
        const QString folder = tmp.filePath(QStringLiteral("empty"));
        QStringList problems;
        QVERIFY(DropExpander::expand({folder}, &problems).isEmpty());
        QCOMPARE(problems, QStringList{QStringLiteral("文件夹是空的：") + folder});
    }
};

QTEST_GUILESS_MAIN(TestDropExpander)
#include "tst_dropexpander.moc"
