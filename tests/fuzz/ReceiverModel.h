#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

#include "ArrivalFrames.h"

namespace zelvo::fuzz {

// What one connection's receiver must do with each arrival, worked out from
// the receiving rules on its own, so the fuzzer can compare the receiver's
// files and reports with it:
//  - a name message starts a file (an unfinished one is dropped); a size
//    message announces its size; other arrivals while a file is going are
//    its content, and the end message finishes it;
//  - while the announced size is not reached every arrival is content,
//    except the exact end message, which ends the file early (broken), and
//    an arrival whose end marker stands exactly where the announced content
//    ends, which is split there;
//  - an end message joined to the next message is split; a name message
//    whose text holds the size marker followed by a digit ends there; a
//    size message with more bytes joined takes its size from the digit run
//    (the one split of it that leaves exactly the file and its end message,
//    if there is exactly one) and the rest is handled as the next arrival;
//  - a file is written only when its name is usable and nothing on disk is
//    in the way, and only when its announced size was reached (or none was
//    announced); a broken file is reported and leaves no file.
class ReceiverModel {
public:
    struct Action {
        enum Kind {
            Name,   // a name message started a file
            End,    // an end message was handled (with or without a file)
            CutOff, // the connection closed while a file was coming
        };
        Kind kind = Name;
        QStringList parts;      // Name, End: the file's path inside the save directory; empty when refused
        bool write = false;     // End: the file is handed on to be put in place
        QByteArray content;     // End with write: what it must hold
        bool reported = false;  // the receiver must report it (refused name, broken or cut-off file, end without a file)
    };

    // Whether the receiver can take a name that passed the name rules: the
    // fuzzer looks at the disk.  Called when the name is handled, before
    // the rest of the arrival.
    using NameCheck = std::function<bool(const QStringList &parts)>;

    QList<Action> arrive(const QByteArray &arrival, const NameCheck &canTake);
    // The connection closes: a file still coming is given up.
    QList<Action> close();

    bool receiving() const { return m_state != State::Idle; }
    QString receiveName() const { return m_receiveName; }
    qint64 expectedSize() const { return m_expectedSize; }

    // The path components of a received name (GBK bytes), or an empty list
    // when the name must be refused.
    static QStringList nameParts(const QByteArray &wireName);

private:
    enum class State { Idle, Named, Sized };

    void handle(const QByteArray &arrival);
    void handleName(const QByteArray &arrival);
    void handleSize(const QByteArray &arrival);
    void startFile(const QByteArray &wireName);
    void content(const QByteArray &bytes);
    void end();

    QList<Action> *m_out = nullptr;
    const NameCheck *m_canTake = nullptr;

    State m_state = State::Idle;
    bool m_usable = false; // the current file will be written if it ends well
    QStringList m_parts;
    QByteArray m_content;
    qint64 m_received = 0;
    qint64 m_expectedSize = 0; // from the last size message; a name leaves it
    QString m_receiveName;
};

// The receiving side of a session with several connections: one
// ReceiverModel per open slot, which connection's receive is on show (the
// newest one in progress, else the last one shown while its connection is
// there) and whether any file is coming in.
class SessionModel {
public:
    SessionModel();

    bool isOpen(int slot) const { return m_slots.at(slot) != nullptr; }
    void open(int slot);
    QList<ReceiverModel::Action> close(int slot);
    QList<ReceiverModel::Action> arrive(int slot, const QByteArray &arrival, const ReceiverModel::NameCheck &canTake);

    bool receiving() const { return !m_active.isEmpty(); }
    bool connected() const;
    // The receive on show: its name and announced size (none: empty, 0).
    QString shownName() const { return m_shown ? m_shown->receiveName() : QString(); }
    qint64 shownExpectedSize() const { return m_shown ? m_shown->expectedSize() : 0; }

private:
    void follow(const std::shared_ptr<ReceiverModel> &receiver, const QList<ReceiverModel::Action> &actions);
    void cleared(const std::shared_ptr<ReceiverModel> &receiver);

    std::array<std::shared_ptr<ReceiverModel>, ArrivalFrames::Slots> m_slots;
    QList<std::shared_ptr<ReceiverModel>> m_active; // receives in progress, the newest last
    std::shared_ptr<ReceiverModel> m_shown;          // null: none
};

} // namespace zelvo::fuzz
