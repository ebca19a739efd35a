#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelvo::fuzz {

// What the receiver must do with each arrival, worked out from its rules
// on its own, so the fuzzer can compare the receiver's files with it:
// a name message starts a file (and drops one in progress); a size message
// after it announces the size; data while a file is going is its content;
// the end message finishes it; a last chunk that carries the end marker
// exactly past the announced size is content and end.  While the announced
// size is not reached on the connection the name came on, every arrival is
// content except the exact end message.  A lost connection abandons the
// file.  A file is written only when its name is usable and the receiver
// could take it.
class ReceiverModel {
public:
    struct Step {
        bool name = false;  // a name message started a new file
        QStringList parts;  // the file's path inside the save directory; empty when refused
        bool end = false;   // the arrival finished a file (end message, alone or joined)
        bool write = false; // ... and that file must now be written
        QByteArray content; // what the written file must hold
    };

    Step arrive(const QByteArray &arrival);
    // The connection changed (a new peer): markers count again.
    void connectionChanged() { m_sameConnection = false; }
    // The connection ended for good: the file in progress is given up.
    void connectionLost();

    // The receiver found something on disk in the way of the current name
    // (a file where a folder must go, a folder where the file must go, a
    // path too long); the current file will not be written.
    void dropCurrentFile() { m_usable = false; }

    bool receiving() const { return m_receiving; }

    // The path components of a received name (GBK bytes), or an empty list
    // when the name must be refused.
    static QStringList nameParts(const QByteArray &wireName);

private:
    Step finish();
    bool joinedEnd(const QByteArray &arrival) const;

    bool m_receiving = false;
    bool m_usable = false;
    bool m_sameConnection = false; // no connection change since the name message
    QStringList m_parts;
    QByteArray m_content;
    std::optional<qint64> m_size; // announced after the current name message
};

} // namespace zelvo::fuzz
