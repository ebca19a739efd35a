#include "ProgressLine.h"

#include <algorithm>

#include "Console.h"
#include "ProgressMonitor.h"

namespace zelvo::cli {

namespace {

const QString Gap = QStringLiteral("  ");
const QString Between = QStringLiteral("  |  ");
const QString Ellipsis = QStringLiteral("...");

// The name cut to at most width columns, its middle given up first: the
// start and the end (the extension) tell most.
QString shortened(const QString &name, int width)
{
    if (Console::displayWidth(name) <= width)
        return name;
    if (width <= Ellipsis.size())
        return Ellipsis.left(std::max(0, width));
    const QList<uint> chars = name.toUcs4();
    const int room = width - int(Ellipsis.size());
    QString head;
    QString tail;
    int headWidth = 0;
    int tailWidth = 0;
    qsizetype front = 0;
    qsizetype back = chars.size();
    bool fromFront = true;
    while (front < back) {
        const qsizetype at = fromFront ? front : back - 1;
        const char32_t code = chars[at];
        const QString c = QString::fromUcs4(&code, 1);
        const int w = Console::displayWidth(c);
        if (headWidth + tailWidth + w > room)
            break;
        if (fromFront) {
            head += c;
            headWidth += w;
            ++front;
        } else {
            tail.prepend(c);
            tailWidth += w;
            --back;
        }
        fromFront = !fromFront;
    }
    return head + Ellipsis + tail;
}

} // namespace

ProgressLine::ProgressLine(Console &console, ProgressMonitor &monitor, QObject *parent)
    : QObject(parent), m_console(console), m_monitor(monitor)
{
    m_monitor.setRefreshMs(RefreshMs);
    connect(&m_monitor, &ProgressMonitor::refreshed, this, &ProgressLine::redraw);
}

ProgressLine::Shown &ProgressLine::shown(TransferDirection direction)
{
    return direction == TransferDirection::Send ? m_send : m_receive;
}

void ProgressLine::start(TransferDirection direction, const QString &name)
{
    shown(direction) = Shown{true, name};
    redraw();
}

void ProgressLine::stop(TransferDirection direction)
{
    shown(direction).active = false;
    if (!m_send.active && !m_receive.active)
        m_console.setLive(QString());
}

void ProgressLine::redraw()
{
    if (!m_console.showsLiveLine())
        return;
    QList<TransferDirection> directions;
    for (const TransferDirection direction : {TransferDirection::Send, TransferDirection::Receive}) {
        if (shown(direction).active)
            directions.append(direction);
    }
    if (directions.isEmpty())
        return;
    // One column stays free: a line that fills the terminal wraps on some.
    const int width = m_console.columns() - 1;
    const int each = directions.size() > 1 ? (width - int(Between.size())) / 2 : width;
    QStringList parts;
    for (const TransferDirection direction : std::as_const(directions)) {
        // Before its first report a file shows its name only.
        const ProgressMonitor::File &file = m_monitor.file(direction);
        const TransferProgress last = file.reported() ? file.last : TransferProgress{};
        const bool send = direction == TransferDirection::Send;
        parts.append(describe(direction, shown(direction).name, last.bytesDone, last.bytesTotal, last.percent,
                              file.reported() ? file.rate : TransferRate(), each,
                              send ? m_monitor.run() : RunRate(), last.resumed));
    }
    m_console.setLive(parts.join(Between));
}

QString ProgressLine::describe(TransferDirection direction, const QString &name, qint64 done, qint64 total,
                               int percent, const TransferRate &rate, int columns, const RunRate &run,
                               bool resumed)
{
    // The verbs of one language are of one width, so the names line up.
    QString verb = direction == TransferDirection::Send ? tr("send ") : tr("recv ");
    if (resumed)
        verb += tr("resumed ");
    // Before its size is known a file shows its name only.
    QString figures;
    if (total > 0 || done > 0)
        figures = Gap + QString::number(percent) + QLatin1Char('%') + Gap + tr("%1 of %2").arg(formatBytes(done), formatBytes(total));
    if (run.isActive())
        figures += Gap + tr("%1/%2 files").arg(run.filesDone()).arg(run.filesQueued());
    const TransferRate &shownRate = run.isActive() ? run.rate() : rate;
    if (shownRate.bytesPerSecond() > 0) {
        figures += Gap + TransferRate::formatSpeed(shownRate.bytesPerSecond());
        if (const std::optional<qint64> remaining = shownRate.remainingSeconds())
            figures += Gap + tr("%1 left").arg(TransferRate::formatRemaining(*remaining));
    }
    const int room = columns - Console::displayWidth(verb) - Console::displayWidth(figures);
    const QString line = verb + shortened(name, std::max(0, room)) + figures;
    // Too narrow even for the figures: the end goes, by display width (the
    // verb may hold wide characters).
    QString cut = line.left(std::max(0, columns));
    while (!cut.isEmpty() && Console::displayWidth(cut) > columns)
        cut.chop(1);
    return cut;
}

QString ProgressLine::formatBytes(qint64 bytes)
{
    // The speed's own units and rounding, without its "/s".
    return TransferRate::formatSpeed(double(std::max<qint64>(0, bytes))).chopped(2);
}

} // namespace zelvo::cli
