#include "AvahiConnection.h"

#include <QTimer>

#include <avahi-common/error.h>

#include "AvahiQtPoll.h"

namespace zelvo::discovery {

namespace {

// How long a client that failed outright waits before it is made anew.
constexpr int ReconnectDelayMs = 2000;

} // namespace

AvahiConnection::AvahiConnection(QObject *parent)
    : QObject(parent)
    , m_poll(new AvahiQtPoll(this))
{
    connectClient();
}

// The client goes before the poll that carries it (a child, deleted after
// this body).
AvahiConnection::~AvahiConnection()
{
    if (m_client)
        avahi_client_free(m_client);
}

void AvahiConnection::onStateChanged(AvahiClient *client, AvahiClientState state, void *userdata)
{
    static_cast<AvahiConnection *>(userdata)->stateChanged(client, state);
}

void AvahiConnection::connectClient()
{
    m_reconnectPending = false;
    int error = 0;
    // The callback may already run inside avahi_client_new(), before it
    // returns the client: stateChanged() keeps the client it is given.
    AvahiClient *const client =
        avahi_client_new(m_poll->api(), AVAHI_CLIENT_NO_FAIL, &AvahiConnection::onStateChanged, this, &error);
    if (client)
        m_client = client;
    else
        reconnectLater();
}

void AvahiConnection::stateChanged(AvahiClient *client, AvahiClientState state)
{
    if (!m_client)
        m_client = client;
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        setRunning(true);
        break;
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_CONNECTING:
        setRunning(false);
        break;
    case AVAHI_CLIENT_FAILURE:
        qWarning("service discovery: the Avahi client failed (%s); trying again",
                 avahi_strerror(avahi_client_errno(client)));
        setRunning(false);
        reconnectLater();
        break;
    }
}

void AvahiConnection::setRunning(bool nowRunning)
{
    if (nowRunning == m_running)
        return;
    m_running = nowRunning;
    if (nowRunning)
        Q_EMIT running();
    else
        Q_EMIT interrupted();
}

// The failed client is freed once its callback has returned, and a new one
// made after a pause.
void AvahiConnection::reconnectLater()
{
    if (m_reconnectPending)
        return;
    m_reconnectPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_client) {
            avahi_client_free(m_client);
            m_client = nullptr;
        }
    });
    QTimer::singleShot(ReconnectDelayMs, this, &AvahiConnection::connectClient);
}

} // namespace zelvo::discovery
