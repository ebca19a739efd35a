#include "AddressHistory.h"

#include <QStringListModel>

namespace zelvo::ui {

namespace {

const QString Section = QStringLiteral("history");

bool containsAddress(const QStringList &list, const QString &address)
{
    return list.contains(address, Qt::CaseInsensitive);
}

} // namespace

AddressHistory::AddressHistory(const QString &iniPath, QObject *parent)
    : QObject(parent),
      m_ini(iniPath),
      m_model(new QStringListModel(this))
{
    // The file may have been edited by hand: skip blanks and repeats.
    QStringList list;
    for (int i = 1; i <= MaxCount; ++i) {
        const QString address = m_ini.read(Section, QString::number(i)).trimmed();
        if (!address.isEmpty() && !containsAddress(list, address))
            list.append(address);
    }
    m_model->setStringList(list);
}

QStringList AddressHistory::addresses() const
{
    return m_model->stringList();
}

void AddressHistory::remember(const QString &address)
{
    const QString entry = address.trimmed();
    // A line break cannot be stored in the line-based file.
    if (entry.isEmpty() || entry.contains(QLatin1Char('\n')) || entry.contains(QLatin1Char('\r')))
        return;
    QStringList list = m_model->stringList();
    list.removeIf([&entry](const QString &old) { return old.compare(entry, Qt::CaseInsensitive) == 0; });
    list.prepend(entry);
    while (list.size() > MaxCount)
        list.removeLast();
    if (list != m_model->stringList()) {
        m_model->setStringList(list);
        Q_EMIT changed();
    }

    // One key per slot, and slots past the list emptied, so the file holds
    // just the list and no stale repeats of it.  Slots that already hold the
    // right text are not written again.
    for (int i = 1; i <= MaxCount; ++i) {
        const QString key = QString::number(i);
        const QString value = i <= list.size() ? list.at(i - 1) : QString();
        if (m_ini.read(Section, key) != value)
            m_ini.write(Section, key, value);
    }
}

} // namespace zelvo::ui
