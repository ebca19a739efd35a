/*
 * Looks up one announced server by name with a ServiceBrowser: start() arms a single-shot timer
 * and checks at once, each found signal checks again, and a match, the timeout or an absent
 * browser ends it through finish().
 */
#include "InstanceLookup.h"

#include "ServiceBrowser.h"

namespace zelvo::discovery {

InstanceLookup::InstanceLookup(QString name, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_browser(new ServiceBrowser(this))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { finish(false, {}); });
    connect(m_browser, &ServiceBrowser::found, this, &InstanceLookup::check);
}

void InstanceLookup::start()
{
    if (!m_browser->isAvailable()) {
        // Reported once control is back in the loop, as a later end would be.
        QMetaObject::invokeMethod(this, [this] { finish(false, {}); }, Qt::QueuedConnection);
        return;
    }
    m_timer.start();
    check();
}

void InstanceLookup::check()
{
    if (const DiscoveredServer *server = m_browser->find(m_name))
        finish(true, *server);
}

void InstanceLookup::finish(bool found, const DiscoveredServer &server)
{
    // m_done lets finished() come once: a match after the timeout, or a second found signal, emits
    // nothing more.
    if (m_done)
        return;
    m_done = true;
    m_timer.stop();
    Q_EMIT finished(found, server);
}

} // namespace zelvo::discovery
