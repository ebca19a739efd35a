/*
 * A list model behind the client address box's completer. Found servers come first and stay
 * current through the browser's found and lost signals; remembered addresses follow and are
 * reloaded whenever the history reports a change. Picking a found row keeps a copy in m_picked.
 * portFor() and announcesNoLane() consult that copy before the live found list, so the choice
 * still answers after its server is lost.
 */
#include "ServerChoices.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>

#include "AddressHistory.h"
#include "EditBox.h"
#include "ServiceBrowser.h"
#include "VisibleText.h"

namespace zelvo::ui {

namespace {

// Tells a found server's entry from a remembered address.
constexpr int FoundRowRole = Qt::UserRole + 1;

} // namespace

ServerChoices::ServerChoices(AddressHistory &history, discovery::ServiceBrowser *browser, QObject *parent)
    : QAbstractListModel(parent)
    , m_history(history)
    , m_addresses(history.addresses())
{
    connect(&m_history, &AddressHistory::changed, this, &ServerChoices::reloadHistory);
    if (browser) {
        connect(browser, &discovery::ServiceBrowser::found, this, &ServerChoices::onFound);
        connect(browser, &discovery::ServiceBrowser::lost, this, &ServerChoices::onLost);
        // Servers the browser already knows are added as if just found, so the list does not wait
        // for the next announcement.
        for (const discovery::DiscoveredServer &server : browser->servers())
            onFound(server);
    }
}

int ServerChoices::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_found.size() + m_addresses.size());
}

QVariant ServerChoices::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Rows form one flat list: a row below m_found.size() is that found server, otherwise it is
    // the address at row minus that size; with 2 found and 3 addresses, row 3 is the second
    // address.
    const bool found = index.row() < m_found.size();
    switch (role) {
    case Qt::DisplayRole:
        return found ? foundText(m_found.at(index.row())) : m_addresses.at(index.row() - m_found.size());
    // The completer matches and inserts this role, so a found entry completes to its bare address
    // while the drop-down shows the name as well.
    case Qt::EditRole:
        return found ? m_found.at(index.row()).addressText() : m_addresses.at(index.row() - m_found.size());
    case FoundRowRole:
        // -1 marks a remembered address, which onActivated() ignores.
        return found ? index.row() : -1;
    default:
        return {};
    }
}

QString ServerChoices::foundText(const discovery::DiscoveredServer &server)
{
    // The name is anyone's to announce: a direction override in it must
    // not make it look like another.
    return VisibleText::of(server.name) + QStringLiteral(" — ") + server.addressText();
}

QCompleter *ServerChoices::attach(QLineEdit *box)
{
    m_box = box;
    m_completer = new QCompleter(this, box);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setCompletionRole(Qt::EditRole);
    box->setCompleter(m_completer);
    connect(m_completer, qOverload<const QModelIndex &>(&QCompleter::activated), this, &ServerChoices::onActivated);
    // After the window's own handler of the press, which empties the
    // prompt.
    if (auto *const editBox = qobject_cast<EditBox *>(box))
        connect(editBox, &EditBox::pressed, this, &ServerChoices::openAll, Qt::QueuedConnection);
    return m_completer;
}

void ServerChoices::openAll()
{
    // Opens only for an empty box with something to show; the empty prefix lets every row match.
    if (!m_box || !m_completer || !m_box->text().isEmpty() || rowCount() == 0)
        return;
    m_completer->setCompletionPrefix(QString());
    m_completer->complete();
}

const discovery::DiscoveredServer *ServerChoices::foundAt(const QString &address) const
{
    // A port of 0 means nothing was picked yet; the picked server wins over any other found entry
    // at the same address.
    if (m_picked.port != 0 && m_picked.addressText() == address)
        return &m_picked;
    for (const discovery::DiscoveredServer &server : m_found) {
        if (server.addressText() == address)
            return &server;
    }
    return nullptr;
}

quint16 ServerChoices::portFor(const QString &address, quint16 fallback) const
{
    const discovery::DiscoveredServer *server = foundAt(address);
    return server ? server->port : fallback;
}

bool ServerChoices::announcesNoLane(const QString &address) const
{
    const discovery::DiscoveredServer *server = foundAt(address);
    return server && server->lanePort == 0;
}

// The completer has put the entry's address in the box.
void ServerChoices::onActivated(const QModelIndex &index)
{
    const int row = index.data(FoundRowRole).toInt();
    // Remembered addresses carry -1 and are left to the completer alone, and a row outside m_found
    // is ignored.
    if (row < 0 || row >= m_found.size())
        return;
    m_picked = m_found.at(row);
    if (m_box)
        m_box->setText(m_picked.addressText());
    Q_EMIT serverChosen(m_picked.addressText());
}

void ServerChoices::onFound(const discovery::DiscoveredServer &server)
{
    for (qsizetype i = 0; i < m_found.size(); ++i) {
        // Servers are matched by name: a repeat announcement replaces its entry in place and
        // refreshes only that row.
        if (m_found.at(i).name == server.name) {
            m_found[i] = server;
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
            return;
        }
    }
    const int row = int(m_found.size());
    beginInsertRows(QModelIndex(), row, row);
    m_found.append(server);
    endInsertRows();
}

void ServerChoices::onLost(const QString &name)
{
    for (qsizetype i = 0; i < m_found.size(); ++i) {
        if (m_found.at(i).name == name) {
            beginRemoveRows(QModelIndex(), int(i), int(i));
            m_found.removeAt(i);
            endRemoveRows();
            return;
        }
    }
}

void ServerChoices::reloadHistory()
{
    const QStringList addresses = m_history.addresses();
    // An unchanged history skips the model reset, so the completer's rows are not rebuilt for
    // nothing.
    if (addresses == m_addresses)
        return;
    beginResetModel();
    m_addresses = addresses;
    endResetModel();
}

} // namespace zelvo::ui
