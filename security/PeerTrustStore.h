#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace zelvo {

// Trust on first use, as ssh does it: the fingerprint of each server's
// certificate, recorded under the address and port the client dialled
// ("host:port", "[v6 address]:port") the first time a lane to it came up.
// A later lane to the same address and port must present the same
// certificate.  A server whose connection came up without a lane, and that
// never had one, is recorded as such, so that the client need not wait for
// its lane port the next time.
//
// One line per server, "address:port fingerprint" or "address:port none",
// in a file of the identity's folder (mode 0600, replaced whole, so a
// reader never sees half of it).  Only 64 lowercase hex digits make a
// fingerprint: "none" can never be matched by a certificate, and earlier
// copies of the program, which skip every other line, read such a file as
// they read it before.  A line that is neither is skipped (that server is
// unknown: held for on first contact, as before), and when one server has
// both a fingerprint and "none", the fingerprint counts.  The file is read
// again for every question, so that programs running at once see each
// other's records.
class PeerTrustStore {
public:
    static constexpr const char *FileName = "known-lane-servers";
    // What a server recorded without a lane has in place of a fingerprint.
    static constexpr const char *NoLane = "none";

    enum class Verdict {
        Unknown, // nothing recorded for this server
        Same,    // the recorded fingerprint
        Changed, // another certificate than the recorded one
        Laneless, // recorded as having had no lane (nothing to compare with)
        Damaged,  // the file cannot be read or holds a malformed line (errorString() says which)
    };

    // The store kept in folder (the identity's folder).
    explicit PeerTrustStore(const QString &folder);

    // "host:port" or "[v6 address]:port" for an address as dialled.
    static QString serverKey(const QString &address, quint16 port);

    // What is recorded for server against the fingerprint it presents;
    // recorded (when not null) receives the recorded fingerprint (empty for
    // an unknown, laneless or damaged record).
    Verdict check(const QString &server, const QByteArray &fingerprint, QByteArray *recorded = nullptr);
    // Records the server's fingerprint (replacing any other).  False (with
    // errorString()) when the file is damaged or cannot be written.
    bool remember(const QString &server, const QByteArray &fingerprint);
    // Records that server had no lane, unless a fingerprint is recorded for
    // it: that stays, since a blocked lane port looks the same as a server
    // without a lane.  False (with errorString()) when the file is damaged
    // or cannot be written.
    bool rememberLaneless(const QString &server);
    // Forgets every port recorded for address (as dialled, with or without
    // brackets); the number of records removed, -1 when the file is
    // damaged or cannot be written.
    int forget(const QString &address);

    QString errorString() const { return m_error; }
    QString path() const { return m_path; }

private:
    // The records; false (with m_error naming the file and the line) when
    // the file is damaged.
    bool read(QHash<QString, QByteArray> *records);
    bool write(const QHash<QString, QByteArray> &records);

    QString m_path;
    QString m_error;
};

} // namespace zelvo
