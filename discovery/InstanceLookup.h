#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "DiscoveredServer.h"

namespace zelvo::discovery {

class ServiceBrowser;

// Finds the server announced under an instance name (compared without
// regard to case): browses until it turns up or the time is over.  Ends at
// once when no daemon answers.
class InstanceLookup : public QObject {
    Q_OBJECT
public:
    InstanceLookup(QString name, int timeoutMs, QObject *parent = nullptr);

    // Starts looking; finished() comes later, also when nothing is found.
    void start();

Q_SIGNALS:
    // found: whether server holds the server of that name.
    void finished(bool found, const zelvo::discovery::DiscoveredServer &server);

private:
    void check();
    void finish(bool found, const DiscoveredServer &server);

    QString m_name;
    ServiceBrowser *m_browser;
    QTimer m_timer;
    bool m_done = false;
};

} // namespace zelvo::discovery
