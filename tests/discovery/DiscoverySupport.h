#pragma once

// Shared pieces of the discovery tests: the programs run as processes (see
// HeadlessSupport.h), and the private Avahi daemon of avahi-rig.sh can be
// stopped and started again from inside the test.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QSysInfo>

#include "HeadlessSupport.h"

namespace discovery_test {

using headless::ProgramRun;

// The instance name a server announces: the computer's host name.
inline QString hostName()
{
    return QSysInfo::machineHostName();
}

// A headless server on a free port, saving into saveDir; extra arguments
// after.
inline QStringList serverArguments(const QString &saveDir, const QStringList &extra = {})
{
    return QStringList{QStringLiteral("--headless"), QStringLiteral("--port"), QStringLiteral("0"),
                       QStringLiteral("--save-dir"), saveDir}
           + extra;
}

// One `transfer-client --list`: its exit status and output lines.
struct Listing {
    int status = -1;
    QStringList lines;
    QString errors;

    bool has(const QString &name, const QString &address, quint16 port) const
    {
        return lines.contains(name + QLatin1Char('\t') + address + QLatin1Char('\t') + QString::number(port));
    }
    bool hasPort(quint16 port) const
    {
        for (const QString &line : lines) {
            if (line.endsWith(QLatin1Char('\t') + QString::number(port)))
                return true;
        }
        return false;
    }
};

inline Listing list()
{
    ProgramRun run(headless::clientProgram(), {QStringLiteral("--list")});
    Listing listing;
    listing.status = run.exitStatus();
    listing.lines = run.output().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    listing.errors = run.errors();
    return listing;
}

// A file to send, in a folder of its own.
struct SourceFile {
    SourceFile(const QString &name, qsizetype size, quint32 seed)
        : content(headless::mixedContent(size, seed))
        , path(dir.filePath(name))
    {
        written = headless::writeFile(path, content);
    }
    QTemporaryDir dir;
    QByteArray content;
    QString path;
    bool written = false;
};

// Stops or starts the private daemon (inside avahi-rig.sh run); false
// outside the rig.
inline bool rig(const QString &command)
{
    const QString script = qEnvironmentVariable("ZELVO_AVAHI_RIG");
    if (script.isEmpty())
        return false;
    return QProcess::execute(script, {command}) == 0;
}

} // namespace discovery_test
