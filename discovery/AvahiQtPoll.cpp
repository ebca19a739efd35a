#include "AvahiQtPoll.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/time.h>

// The library declares these two types and leaves their contents to the
// main loop that carries it.
struct AvahiWatch {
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

void watchUpdate(AvahiWatch *watch, AvahiWatchEvent event)
{
    watch->wanted = event;
    if (watch->read)
        watch->read->setEnabled(event & AVAHI_WATCH_IN);
    if (watch->write)
        watch->write->setEnabled(event & AVAHI_WATCH_OUT);
}

AvahiWatch *watchNew(const AvahiPoll *api, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void *userdata)
{
    AvahiQtPoll *const poll = pollOf(api);
    auto *watch = new AvahiWatch;
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    watch->read = new QSocketNotifier(fd, QSocketNotifier::Read, poll);
    watch->write = new QSocketNotifier(fd, QSocketNotifier::Write, poll);
    QObject::connect(watch->read, &QSocketNotifier::activated, poll, [watch] { deliver(watch, AVAHI_WATCH_IN); });
    QObject::connect(watch->write, &QSocketNotifier::activated, poll, [watch] { deliver(watch, AVAHI_WATCH_OUT); });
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
