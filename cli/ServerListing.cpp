/*
 * Lists the servers that service discovery finds. A local event loop runs for BrowseMs so the
 * browser can gather answers. Each server is then printed as one tab-separated line, on a console
 * that keeps no live line.
 */
#include "ServerListing.h"

#include <QEventLoop>
#include <QTimer>

#include "Console.h"
#include "DiscoveredServer.h"
#include "ExitStatus.h"
#include "ServiceBrowser.h"

namespace zelvo::cli {

ServerListing::ServerListing(QObject *parent)
    : QObject(parent)
{
}

int ServerListing::exec()
{
    Console console(false);
    discovery::ServiceBrowser browser;
    if (!browser.isAvailable()) {
        console.error(tr("service discovery is unavailable: no Avahi daemon answers on the system bus"));
        return ExitStatus::NoConnection;
    }
    QEventLoop loop;
    // Only this timer quits the loop, so when discovery is available the listing waits the full
    // BrowseMs.
    QTimer::singleShot(BrowseMs, &loop, &QEventLoop::quit);
    loop.exec();
    const QList<discovery::DiscoveredServer> servers = browser.servers();
    for (const discovery::DiscoveredServer &server : servers) {
        // A tab or line break in a name would break the columns.
        QString name = server.name;
        for (const QChar breaking : {QLatin1Char('\t'), QLatin1Char('\n'), QLatin1Char('\r')})
            name.replace(breaking, QLatin1Char(' '));
        console.line(name + QLatin1Char('\t') + server.addressText() + QLatin1Char('\t')
                     + QString::number(server.port));
    }
    return ExitStatus::Success;
}

} // namespace zelvo::cli
