#include "AvahiQtPoll.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/time.h>

// The library declares these two types and leaves their contents to the
// main loop that carries it.
struct AvahiWatch {
    QObject *poll = nullptr; // parent of the notifiers
    int fd = -1;
    AvahiWatchEvent wanted = AvahiWatchEvent(0);
    // What happened in the callback running now (watch_get_events).
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    QPointer<QSocketNotifier> read;
    QPointer<QSocketNotifier> write;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    QPointer<QTimer> timer;
};

namespace zelvo::discovery {

namespace {

AvahiQtPoll *pollOf(const AvahiPoll *api)
{
    return static_cast<AvahiQtPoll *>(api->userdata);
}

// A notifier or timer may be let go from inside its own signal: it is
// switched off at once and deleted once control is back in the loop.
void release(QObject *object)
{
    if (auto *notifier = qobject_cast<QSocketNotifier *>(object))
        notifier->setEnabled(false);
    if (auto *timer = qobject_cast<QTimer *>(object))
        timer->stop();
    if (object) {
        object->disconnect();
        object->deleteLater();
    }
}

void deliver(AvahiWatch *watch, AvahiWatchEvent event)
{
    watch->happened = event;
    // The callback may free the watch: nothing of it is touched after.
    watch->callback(watch, watch->fd, event, watch->userdata);
}

// A notifier exists only while its event is wanted: the library keeps a
// read watch and a write watch on the same descriptor, and a second
// notifier of one type on a descriptor, even a disabled one, can take the
// event loop's interest in it away from the first.
void keepNotifier(AvahiWatch *watch, QPointer<QSocketNotifier> &notifier, bool wanted, QSocketNotifier::Type type,
                  AvahiWatchEvent event)
{
    if (wanted && !notifier) {
        notifier = new QSocketNotifier(watch->fd, type, watch->poll);
        QObject::connect(notifier, &QSocketNotifier::activated, watch->poll,
                         [watch, event] { deliver(watch, event); });
    } else if (!wanted && notifier) {
        release(notifier);
        notifier = nullptr;
    }
}

void watchUpdate(AvahiWatch *watch, AvahiWatchEvent event)
{
    watch->wanted = event;
    keepNotifier(watch, watch->read, event & AVAHI_WATCH_IN, QSocketNotifier::Read, AVAHI_WATCH_IN);
    keepNotifier(watch, watch->write, event & AVAHI_WATCH_OUT, QSocketNotifier::Write, AVAHI_WATCH_OUT);
}

AvahiWatch *watchNew(const AvahiPoll *api, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void *userdata)
{
    auto *watch = new AvahiWatch;
    watch->poll = pollOf(api);
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    watchUpdate(watch, event);
    return watch;
}

AvahiWatchEvent watchGetEvents(AvahiWatch *watch)
{
    return watch->happened;
}

void watchFree(AvahiWatch *watch)
{
    release(watch->read);
    release(watch->write);
    delete watch;
}

// Avahi gives absolute wall-clock times (gettimeofday).
void timeoutUpdate(AvahiTimeout *timeout, const struct timeval *tv)
{
    if (!timeout->timer)
        return;
    if (!tv) {
        timeout->timer->stop();
        return;
    }
    struct timeval now = {};
    gettimeofday(&now, nullptr);
    const qint64 ms = (qint64(tv->tv_sec) - now.tv_sec) * 1000 + (qint64(tv->tv_usec) - now.tv_usec) / 1000;
    timeout->timer->start(int(qBound(qint64(0), ms, qint64(24) * 3600 * 1000)));
}

AvahiTimeout *timeoutNew(const AvahiPoll *api, const struct timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *timeout = new AvahiTimeout;
    timeout->callback = callback;
    timeout->userdata = userdata;
    timeout->timer = new QTimer(pollOf(api));
    timeout->timer->setSingleShot(true);
    QObject::connect(timeout->timer, &QTimer::timeout, pollOf(api),
                     [timeout] { timeout->callback(timeout, timeout->userdata); });
    timeoutUpdate(timeout, tv);
    return timeout;
}

void timeoutFree(AvahiTimeout *timeout)
{
    release(timeout->timer);
    delete timeout;
}

} // namespace

AvahiQtPoll::AvahiQtPoll(QObject *parent)
    : QObject(parent)
{
    m_api.userdata = this;
    m_api.watch_new = watchNew;
    m_api.watch_update = watchUpdate;
    m_api.watch_get_events = watchGetEvents;
    m_api.watch_free = watchFree;
    m_api.timeout_new = timeoutNew;
    m_api.timeout_update = timeoutUpdate;
    m_api.timeout_free = timeoutFree;
}

// The notifiers and timers still here are children and go with it.
AvahiQtPoll::~AvahiQtPoll() = default;

} // namespace zelvo::discovery
