#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace zelvo::bench {

class ChildRun;

// An ssh server for the copy tools users would pick instead (scp, rsync
// over ssh): the system's sshd with a throwaway host key and user key in a
// folder of the benchmark's, listening on 127.0.0.1 only.  Each server
// started takes one connection (debug mode: it does not fork per
// connection and ends when that connection ends), so reaping it gives the
// CPU time of the whole serving side of one copy.  Meant to run in a
// private network namespace (PrivateNetwork), as root.
class SshRig {
public:
    // The programs needed, or why they are not there.
    static QString missingTools();

    explicit SshRig(QString folder);
    ~SshRig();

    // Makes the keys and the configuration; false with *why set.
    bool prepare(QString *why);
    // Starts a server for one connection and waits until it listens.
    bool startServer(ChildRun &server, QString *why);

    // The ssh command line for rsync -e, and scp's options.
    QString sshCommand() const;
    QStringList scpOptions() const;
    QString target(const QString &path) const; // user@127.0.0.1:path

    static QString scpProgram();
    static QString rsyncProgram();

private:
    QStringList commonOptions() const;

    QString m_folder;
    quint16 m_port = 0;
};

} // namespace zelvo::bench
