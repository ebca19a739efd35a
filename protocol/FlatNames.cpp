#include "FlatNames.h"

#include <QHash>
#include <QSet>

namespace zelvo {

namespace {

QString folded(const QString &name)
{
    return name.toCaseFolded();
}

// "b.jpg" -> "b (2).jpg".  The extension is what follows the last dot,
// unless that dot leads the name (a hidden file's) or ends it.
QString numbered(const QString &name, int number)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString mark = QStringLiteral(" (%1)").arg(number);
    if (dot <= 0 || dot == name.size() - 1)
        return name + mark;
    return name.left(dot) + mark + name.mid(dot);
}

} // namespace

void FlatNames::numberRepeats(QList<QueueEntry> &entries)
{
    // Every name a file of the drop has of its own: a number must not make
    // one of them, wherever that file stands in the drop.
    QSet<QString> own;
    // Names given out: those of files dropped on their own from the start,
    // as they keep theirs whatever comes before them.
    QSet<QString> given;
    for (const QueueEntry &entry : std::as_const(entries)) {
        if (entry.flatName.isEmpty()) {
            own.insert(folded(entry.name));
            given.insert(folded(entry.name));
        } else {
            own.insert(folded(entry.flatName));
        }
    }
    // Where the search for a free number goes on for each repeated name, so
    // a name repeated n times costs n tries, not n squared.
    QHash<QString, int> nextNumber;
    for (QueueEntry &entry : entries) {
        if (entry.flatName.isEmpty())
            continue;
        const QString key = folded(entry.flatName);
        if (!given.contains(key)) {
            given.insert(key);
            continue;
        }
        int number = nextNumber.value(key, 2);
        QString candidate = numbered(entry.flatName, number);
        while (given.contains(folded(candidate)) || own.contains(folded(candidate)))
            candidate = numbered(entry.flatName, ++number);
        nextNumber.insert(key, number + 1);
        given.insert(folded(candidate));
        entry.flatName = candidate;
    }
}

QString FlatNames::storable(const QString &ownName)
{
    QString name = ownName;
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return name;
}

} // namespace zelvo
