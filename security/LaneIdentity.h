#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace zelvo {

// This installation's own key pair and self-signed certificate, presented
// on every lane.  Made at first start with OpenSSL (an EC P-256 key: Qt's
// TLS socket takes EC keys, not Ed25519 ones, and TLS 1.3 signs with it)
// and kept in one PEM file, key and certificate together, so that the two
// always belong to each other.
//
// The file lives in a private configuration folder
// ($XDG_CONFIG_HOME/zelvo-transfer, ~/.config/zelvo-transfer unless set
// otherwise), not beside the INI files in the documents folder: that folder
// is for the user's files and is often shared, synced or backed up, and a
// private key belongs where only its owner looks.  The folder is made with
// mode 0700 and the file with 0600 from its creation on, so it is never
// readable by anyone else, not even for a moment.  A file that others can
// read, or that is not its owner's, is not used.
class LaneIdentity {
public:
    static constexpr const char *FileName = "lane-identity.pem";

    // $XDG_CONFIG_HOME/zelvo-transfer.
    static QString defaultFolder();

    // Loads the identity kept in folder, making it first when there is
    // none.  Two programs starting at once end with the same identity: the
    // file is written under a temporary name and linked into place only if
    // no other appeared meanwhile.  False (with errorString()) when it
    // cannot be made, read or trusted; the lane is then off.
    bool loadOrCreate(const QString &folder);
    QString errorString() const { return m_error; }

    bool isValid() const { return !m_certificate.isNull() && !m_key.isNull(); }
    QSslCertificate certificate() const { return m_certificate; }
    QSslKey privateKey() const { return m_key; }
    // SHA-256 of the certificate's DER, lowercase hex.
    QByteArray fingerprint() const;

private:
    bool load(const QString &path);
    bool create(const QString &folder, const QString &path);
    bool fail(const QString &reason);

    QSslCertificate m_certificate;
    QSslKey m_key;
    QString m_error;
};

} // namespace zelvo
