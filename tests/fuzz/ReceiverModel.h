#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "SenderScript.h"

namespace zelvo::fuzz {

// What the receiving side may and must do with what the senders wrote,
// decided from the sender side alone (SenderScript), never from how the
// receiver splits its arrivals:
//  - a file put in place is one a sender wrote, byte for byte (name and
//    content), and the files put in place come in the order their end
//    messages arrived, so one connection's files keep their order and
//    files of different connections never mix;
//  - a certain file (every message boundary cut, no junk beside it) whose
//    name is accepted must be put in place;
//  - every file a sender wrote that is not put in place is reported: its
//    connection got a report with or after the arrival its name began in,
//    or a commit failed after its end arrived (files lost together, say
//    swallowed by a size read wrong, may share one report: the receiver
//    cannot tell how many there were);
//  - a connection whose every arrival so far was one message of a file,
//    all of whose names were accepted, gets no report.
// Whether a name is accepted is decided from the name rules and what is
// on disk when the name arrives (the fuzzer looks); it is only needed for
// names that arrive alone, as a certain file's name does.
class ReceiverModel {
public:
    explicit ReceiverModel(const SenderScript &script);

    // The file's path inside the save directory by the name rules (an
    // empty list: the name is refused whatever the disk holds).
    static QStringList nameParts(const QByteArray &wireName);
    // The name as the receiver shows it.
    static QString shownName(const QByteArray &wireName);

    const SenderScript &script() const { return m_script; }
    const QString &relative(int file) const { return m_relative.at(file); }

    // A name that arrived alone was accepted or refused.
    void nameDecided(int file, bool accepted);
    // Whether the connection has had a refused name so far.
    bool refusedOn(int connection) const { return m_refusedOn.at(connection); }
    // Events are numbered in the order they happen.
    // The file's name message began in event.
    void nameArrived(int file, int event) { m_nameEvent[file] = event; }
    // The file's end message has arrived: it may be put in place from now
    // on, after the files that ended before it.
    void ended(int file, int event)
    {
        m_ended.append(file);
        m_endEvent[file] = event;
    }
    // Reports while the connection's event was handled.
    void reported(int connection, int event) { m_lastReport[connection] = event; }
    // A commit failed; the last file ended in event.
    void commitFailed(int event) { m_lastCommitFailure = event; }

    // A file came into place at relative; content is what it holds, or
    // null when a later file of the same path has replaced it already.
    // Returns the sender's file it is, -1 when it is none that may come
    // now.
    int placed(const QString &relative, const QByteArray *content);

    // What is wrong once every connection is closed and every file is in
    // place; empty when nothing is.
    QString finalVerdict() const;

    qsizetype placedCount() const { return m_placedCount; }

private:
    // The file's connection got a report in or after the arrival its name
    // began in, or a commit failed after its end arrived.
    bool reportedFile(int file) const;

    const SenderScript &m_script;
    QStringList m_relative;        // by file: its path inside the save directory; empty when refused by the rules
    QList<signed char> m_accepted; // by file: 1 accepted, 0 refused, -1 not decided
    QList<bool> m_placed;          // by file
    QList<bool> m_refusedOn;       // by connection
    QList<int> m_nameEvent;        // by file
    QList<int> m_endEvent;         // by file
    QList<int> m_lastReport;       // by connection: the last event with a report, -1: none
    int m_lastCommitFailure = -1;  // the last event before a failed commit was seen
    QList<int> m_ended;            // files whose end message arrived, in order
    qsizetype m_next = 0;          // index into m_ended: files before it can no longer be put in place
    qsizetype m_placedCount = 0;
};

} // namespace zelvo::fuzz
