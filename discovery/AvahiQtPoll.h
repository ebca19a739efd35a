#pragma once

#include <QObject>

#include <avahi-common/watch.h>

namespace zelvo::discovery {

// The Avahi client library's main-loop interface (AvahiPoll) carried by
// Qt's event loop: its file descriptor watches become QSocketNotifiers and
// its timeouts single-shot QTimers, so the library's D-Bus traffic is
// handled with the program's other events and never blocks them.  Every
// Avahi client made with api() must be freed before this object goes.
class AvahiQtPoll : public QObject {
    Q_OBJECT
public:
    explicit AvahiQtPoll(QObject *parent = nullptr);
    ~AvahiQtPoll() override;

    const AvahiPoll *api() const { return &m_api; }

private:
    AvahiPoll m_api;
};

} // namespace zelvo::discovery
