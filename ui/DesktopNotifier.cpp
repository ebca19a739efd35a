#include "DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QVariantMap>

#include <utility>

#include "QtClock.h"

namespace zelvo::ui {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString OpenAction = QStringLiteral("open");
const QString IconName = QStringLiteral("zelvo-transfer");

// Ids of our latest notifications, whose actions we answer.  The list is
// kept short instead of being pruned when the service reports one closed,
// so the order in which a service reports an action and the closing does
// not matter.
constexpr qsizetype MaxTrackedIds = 32;

QString withoutDesktopSuffix(const QString &entry)
{
    const QString suffix = QStringLiteral(".desktop");
    return entry.endsWith(suffix) ? entry.chopped(suffix.size()) : entry;
}

} // namespace

DesktopNotifier::DesktopNotifier(const QString &desktopEntry, QObject *parent)
    : QObject(parent),
      m_bus(QDBusConnection::sessionBus()),
      m_ownClock(std::make_unique<QtClock>()),
      m_clock(*m_ownClock),
      m_desktopEntry(withoutDesktopSuffix(desktopEntry))
{
    listenForActions();
}

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, Clock &clock, const QString &desktopEntry,
                                 QObject *parent)
    : QObject(parent),
      m_bus(bus),
      m_clock(clock),
      m_desktopEntry(withoutDesktopSuffix(desktopEntry))
{
    listenForActions();
}

void DesktopNotifier::listenForActions()
{
    if (!m_bus.isConnected())
        return;
    m_bus.connect(Service, ObjectPath, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    // Whether the body is read as markup; until the service has said, and
    // when it does not answer, it is taken to (an escaped "&" shown as
    // "&amp;" is a small price for a name never read as markup).
    const QDBusMessage call =
        QDBusMessage::createMethodCall(Service, ObjectPath, Interface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QStringList> reply = *w;
        w->deleteLater();
        if (!reply.isError())
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
    });
}

DesktopNotifier::~DesktopNotifier()
{
    // A burst still waiting is dropped: the program is going away.
    if (m_burstCall)
        m_clock.cancel(m_burstCall);
}

void DesktopNotifier::notifyFilesReceived(const QStringList &finalPaths)
{
    // Only the count and the first name are kept: a burst may bring
    // thousands of files.
    for (const QString &path : finalPaths) {
        if (path.isEmpty())
            continue;
        if (m_burstCount == 0)
            m_burstFirst = path;
        ++m_burstCount;
    }
    if (m_burstCount == 0)
        return;
    // Each arrival moves the end of the burst on.
    if (m_burstCall)
        m_clock.cancel(m_burstCall);
    m_burstCall = m_clock.callAfter(BurstWindowMs, [this]() {
        m_burstCall = 0;
        sendBurst();
    });
}

void DesktopNotifier::notifyProblem(const QString &text)
{
    send(tr("传输出错"), text, QStringList(), QStringLiteral("transfer.error"));
}

void DesktopNotifier::sendBurst()
{
    const qsizetype count = std::exchange(m_burstCount, 0);
    if (count == 0)
        return;
    QString body;
    if (count == 1) {
        body = QFileInfo(m_burstFirst).fileName();
        if (body.isEmpty())
            body = m_burstFirst;
    } else {
        body = tr("%n 个文件", "notification body: how many files arrived", int(count));
    }
    send(tr("文件已收到"), body, QStringList { OpenAction, tr("打开保存目录") }, QStringLiteral("transfer.complete"));
}

void DesktopNotifier::send(const QString &summary, const QString &body, const QStringList &actions,
                           const QString &category)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, ObjectPath, Interface, QStringLiteral("Notify"));
    const QString appName = QGuiApplication::applicationDisplayName();
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), category);
    if (!m_desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    call << appName << uint(0) << IconName << summary << (m_bodyMarkup ? body.toHtmlEscaped() : body)
         << actions << hints << int(-1);

    // A missing service answers with an error, which is simply dropped.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        if (reply.isError())
            return;
        m_sentIds.append(reply.value());
        if (m_sentIds.size() > MaxTrackedIds)
            m_sentIds.removeFirst();
    });
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    // The service tells every listener about every notification's actions.
    if (actionKey == OpenAction && m_sentIds.contains(id))
        Q_EMIT openSaveDirectoryRequested();
}

} // namespace zelvo::ui
