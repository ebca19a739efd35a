#include "ProgressLine.h"

#include <algorithm>

#include "Console.h"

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

ProgressLine::ProgressLine(Console &console, QObject *parent) : QObject(parent), m_console(console)
{
    m_clock.start();
    m_timer.setInterval(RefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &ProgressLine::refresh);
}

ProgressLine::Transfer &ProgressLine::transfer(TransferDirection direction)
{
    return direction == TransferDirection::Send ? m_send : m_receive;
}

void ProgressLine::start(TransferDirection direction, const QString &name)
{
    Transfer &t = transfer(direction);
    t = Transfer();
    t.active = true;
    t.name = name;
    t.startMs = m_clock.elapsed();
    if (m_console.showsLiveLine() && !m_timer.isActive()) {
        m_timer.start();
        refresh();
    }
}

void ProgressLine::update(const TransferProgress &progress)
{
    Transfer &t = transfer(progress.direction);
    if (!t.active)
        return;
    // The size of a received file is known only from its size message on:
    // the rate starts once it is.
    if (!t.rateStarted) {
        t.rate.start(t.startMs, progress.bytesTotal);
        t.rateStarted = true;
    }
    t.done = progress.bytesDone;
    t.total = progress.bytesTotal;
    t.percent = progress.percent;
    t.resumed = progress.resumed;
    t.rate.update(m_clock.elapsed(), progress.bytesDone);
    if (progress.direction == TransferDirection::Send)
        m_run.report(m_clock.elapsed(), progress);
}

void ProgressLine::endRun()
{
    m_run.clear();
}

void ProgressLine::stop(TransferDirection direction)
{
    transfer(direction).active = false;
    if (!m_send.active && !m_receive.active) {
        m_timer.stop();
        m_console.setLive(QString());
    }
}

void ProgressLine::refresh()
{
    const qint64 now = m_clock.elapsed();
    QList<const Transfer *> shown;
    for (Transfer *t : {&m_send, &m_receive}) {
        if (!t->active)
            continue;
        if (t->rateStarted)
            t->rate.update(now, t->done);
        shown.append(t);
    }
    m_run.refresh(now);
    // One column stays free: a line that fills the terminal wraps on some.
    const int width = m_console.columns() - 1;
    const int each = shown.size() > 1 ? (width - int(Between.size())) / 2 : width;
    QStringList parts;
    for (const Transfer *t : shown) {
        const TransferDirection direction = t == &m_send ? TransferDirection::Send : TransferDirection::Receive;
        parts.append(describe(direction, t->name, t->done, t->total, t->percent, t->rate, each,
                              direction == TransferDirection::Send ? m_run : RunRate(), t->resumed));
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
