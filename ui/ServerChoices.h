#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QString>

#include "DiscoveredServer.h"

class QCompleter;
class QLineEdit;

namespace zelvo::discovery {
class ServiceBrowser;
}

namespace zelvo::ui {

class AddressHistory;

// What the client's address box offers in its drop-down: the servers found
// on the local network ("name — address", updated as they come and go),
// then the remembered addresses, newest first.  Every entry completes to
// an address; picking a found server says so with serverChosen(), so the
// window connects at once.  The drop-down opens with everything when the
// empty box is pressed, and as typing narrows it, as before.
class ServerChoices : public QAbstractListModel {
    Q_OBJECT
public:
    // browser: where found servers come from (not owned; nullptr: none).
    ServerChoices(AddressHistory &history, discovery::ServiceBrowser *browser, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Gives box a completer over these entries (case-insensitive popup,
    // kept up to date); returns it.  An EditBox also opens the drop-down
    // with every entry when pressed while empty.
    QCompleter *attach(QLineEdit *box);

    // The port to connect to address on: the picked found server's, or
    // another found server's at that address, else fallback.
    quint16 portFor(const QString &address, quint16 fallback) const;
    // Whether that server (the one portFor() takes the port of) announces
    // that it has no encrypted lane; false for an address not found.
    bool announcesNoLane(const QString &address) const;

    // The entry's text in the drop-down for a found server.
    static QString foundText(const discovery::DiscoveredServer &server);

Q_SIGNALS:
    // A found server was picked; its address is in the box.
    void serverChosen(const QString &address);

private:
    // The picked found server at address, else another found there.
    const discovery::DiscoveredServer *foundAt(const QString &address) const;
    void onFound(const discovery::DiscoveredServer &server);
    void onLost(const QString &name);
    void reloadHistory();
    void onActivated(const QModelIndex &index);
    void openAll();

    AddressHistory &m_history;
    QList<discovery::DiscoveredServer> m_found;
    QStringList m_addresses;
    QPointer<QCompleter> m_completer;
    QPointer<QLineEdit> m_box;
    discovery::DiscoveredServer m_picked;
};

} // namespace zelvo::ui
