#pragma once

#include <QObject>

#include <avahi-client/client.h>

namespace zelvo::discovery {

class AvahiQtPoll;

// One client of the Avahi daemon, kept for the life of the object: made
// with AVAHI_CLIENT_NO_FAIL, so a daemon that is not there yet, or goes
// away and comes back, is waited for instead of being an error.  When the
// client fails outright (the system bus went away) it is made anew a little
// later.  Users build their browsers and entry groups on running() and let
// them go on interrupted().
class AvahiConnection : public QObject {
    Q_OBJECT
public:
    explicit AvahiConnection(QObject *parent = nullptr);
    ~AvahiConnection() override;

    // The daemon answers and objects can be made on client().
    bool isRunning() const { return m_running; }
    // nullptr while no client could be made.
    AvahiClient *client() const { return m_client; }

Q_SIGNALS:
    void running();
    void interrupted();

private:
    static void onStateChanged(AvahiClient *client, AvahiClientState state, void *userdata);
    void connectClient();
    void stateChanged(AvahiClient *client, AvahiClientState state);
    void setRunning(bool nowRunning);
    void reconnectLater();

    AvahiQtPoll *m_poll;
    AvahiClient *m_client = nullptr;
    bool m_running = false;
    bool m_reconnectPending = false;
};

} // namespace zelvo::discovery
