// The names files of dropped folders go under where folders cannot go: each
// its own, and no two alike within one drop.

#include <QTest>

#include "FlatNames.h"

using namespace zelvo;

class TestFlatNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void numberRepeats_data();
    void numberRepeats();
};

// A drop in queue order: each entry is a file's own name, from a folder
// unless it starts with "*" (a file dropped on its own, which keeps its
// name).  given: the names the files go under.
void TestFlatNames::numberRepeats_data()
{
    QTest::addColumn<QStringList>("drop");
    QTest::addColumn<QStringList>("given");

    QTest::newRow("no repeats") << QStringList{"a.jpg", "b.jpg", "README"} << QStringList{"a.jpg", "b.jpg", "README"};
    QTest::newRow("repeats numbered before the extension")
        << QStringList{"b.jpg", "b.jpg", "b.jpg"} << QStringList{"b.jpg", "b (2).jpg", "b (3).jpg"};
    QTest::newRow("no extension") << QStringList{"README", "README"} << QStringList{"README", "README (2)"};
    QTest::newRow("dot file") << QStringList{".bashrc", ".bashrc"} << QStringList{".bashrc", ".bashrc (2)"};
    QTest::newRow("dot file with an extension")
        << QStringList{".config.json", ".config.json"} << QStringList{".config.json", ".config (2).json"};
    QTest::newRow("last extension only") << QStringList{"a.tar.gz", "a.tar.gz"} << QStringList{"a.tar.gz", "a.tar (2).gz"};
    QTest::newRow("trailing dot") << QStringList{"notes.", "notes."} << QStringList{"notes.", "notes. (2)"};
    QTest::newRow("Chinese name") << QStringList{"照片.jpg", "照片.jpg"} << QStringList{"照片.jpg", "照片 (2).jpg"};
    QTest::newRow("case-insensitive receivers")
        << QStringList{"B.JPG", "b.jpg", "b.Jpg"} << QStringList{"B.JPG", "b (2).jpg", "b (3).Jpg"};
    QTest::newRow("a real numbered name later in the drop")
        << QStringList{"b.jpg", "b.jpg", "b (2).jpg"} << QStringList{"b.jpg", "b (3).jpg", "b (2).jpg"};
    QTest::newRow("a real numbered name earlier in the drop")
        << QStringList{"b (2).jpg", "b.jpg", "b.jpg"} << QStringList{"b (2).jpg", "b.jpg", "b (3).jpg"};
    QTest::newRow("numbers skip every real name")
        << QStringList{"b.jpg", "b.jpg", "b.jpg", "b (3).jpg", "b.jpg"}
        << QStringList{"b.jpg", "b (2).jpg", "b (4).jpg", "b (3).jpg", "b (5).jpg"};
    QTest::newRow("a repeated numbered name") << QStringList{"b (2).jpg", "b (2).jpg"}
                                              << QStringList{"b (2).jpg", "b (2) (2).jpg"};
    QTest::newRow("a file dropped on its own keeps its name, wherever it stands")
        << QStringList{"b.jpg", "*b.jpg", "b.jpg"} << QStringList{"b (2).jpg", "b.jpg", "b (3).jpg"};
    QTest::newRow("files dropped on their own are left as they are")
        << QStringList{"*b.jpg", "*b.jpg"} << QStringList{"b.jpg", "b.jpg"};
}

void TestFlatNames::numberRepeats()
{
    QFETCH(QStringList, drop);
    QFETCH(QStringList, given);

    QList<QueueEntry> entries;
    for (const QString &name : std::as_const(drop)) {
        if (name.startsWith(QLatin1Char('*')))
            entries.append({.name = name.mid(1), .path = QStringLiteral("/x/") + name.mid(1)});
        else
            entries.append({.name = QStringLiteral("f\\") + name, .path = QStringLiteral("/f/") + name, .flatName = name});
    }
    FlatNames::numberRepeats(entries);

    QStringList out;
    for (const QueueEntry &entry : std::as_const(entries)) {
        out.append(entry.flatName.isEmpty() ? entry.name : entry.flatName);
        // The tree name is kept for a wire that carries folders.
        QCOMPARE(entry.name.startsWith(QLatin1String("f\\")), !entry.flatName.isEmpty());
    }
    QCOMPARE(out, given);
}

QTEST_GUILESS_MAIN(TestFlatNames)
#include "tst_flatnames.moc"
