#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace zelvo::cli {

// The command line both programs share: --help, --version, --fast,
// --headless, --port, --listen, --save-dir, --no-lane and the paths to send; each
// program adds its own options to parser() before parse().  Parsing needs
// no application object, so a usage error, --help and --version never need
// a display.
class CommandLine {
public:
    enum class Outcome { Run, Help, Version, UsageError };

    // The texts that differ between the programs.
    struct Texts {
        QString description; // atop --help
        QString headless;    // --headless
        QString port;        // --port
        QString listen;      // --listen
    };

    // portZeroAllowed: --port 0 (any free port) is taken.
    CommandLine(const Texts &texts, bool portZeroAllowed);

    QCommandLineParser &parser() { return m_parser; }

    // The arguments as the program got them, without an application object.
    static QStringList arguments(int argc, char **argv);

    // Parses the arguments (the program's name first) and checks the values
    // of the shared options.
    Outcome parse(const QStringList &arguments);
    // A check of the program's own failed: the outcome is a usage error.
    void fail(const QString &text);
    Outcome outcome() const { return m_outcome; }
    QString errorText() const { return m_error; }

    // What the shared options ask for (after an outcome of Run).
    bool headless() const;
    bool fastPace() const;
    // The encrypted lane is wanted (no --no-lane).
    bool lane() const;
    quint16 port() const { return m_port; }
    QString listenAddress() const;
    // Absolute; empty when not given.
    QString saveDirectory() const { return m_saveDirectory; }
    // The paths to send, absolute and cleaned.
    QStringList paths() const { return m_paths; }

    // Writes what --help, --version or a usage error calls for and returns
    // the exit status.  Needs the application's name set.
    int answer() const;
    // Tells on standard error which paths gave nothing to send (the
    // problems TransferSession::enqueue described).
    static void reportUnusablePaths(const QStringList &problems);

private:
    bool checkValues();

    QCommandLineParser m_parser;
    QCommandLineOption m_helpOption;
    QCommandLineOption m_versionOption;
    QCommandLineOption m_fastOption;
    QCommandLineOption m_headlessOption;
    QCommandLineOption m_portOption;
    QCommandLineOption m_listenOption;
    QCommandLineOption m_saveDirOption;
    QCommandLineOption m_noLaneOption;
    bool m_portZeroAllowed;
    Outcome m_outcome = Outcome::UsageError;
    QString m_error;
    quint16 m_port = 0;
    QString m_saveDirectory;
    QStringList m_paths;
};

} // namespace zelvo::cli
