#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "ClientController.h"
#include "ClientOptions.h"
#include "HeadlessRun.h"

namespace zelvo {

// The client without a window (--headless), a view of the client's
// controller: connects to the server at once, sends the paths, receives
// whatever the server sends meanwhile and writes it all to the console.  With paths it ends once they are sent and
// nothing is being received; without, when the server closes the
// connection.  The exit status says how it went (cli::ExitStatus).
class HeadlessClient : public QObject {
    Q_OBJECT
public:
    HeadlessClient(ClientOptions options, QString serverAddress, QStringList paths, QObject *parent = nullptr);
    ~HeadlessClient() override;

    // --forget-peer: forgets the key recorded for the server at address,
    // says so on the console; the exit status.
    static int forgetPeer(const QString &address);

    // Runs until the work is done, the connection ends or a signal stops
    // it; the exit status.
    int exec();

private:
    QString serverText() const;
    void lookUp();
    void connectToServer();
    void onConnectFailed(ClientController::Failure failure);
    QString connectFailureText(ClientController::Failure failure) const;
    void onConnectionClosed();
    // The connect line, once the lane's outcome is known.
    void sayConnected();
    void onIdentityRefused(const QByteArray &recorded, const QByteArray &presented);
    void onRecordDamaged(const QString &error);
    // Nothing was sent to the server: says why and ends the run with 2.
    void refuseServer(const QString &why);
    // The server was left before anything went to it: identity changed or
    // record damaged.
    bool refused() const;
    // Paths were given, they are sent, and nothing is coming in.
    bool isDone();
    void checkDone();

    ClientOptions m_options;
    QString m_serverAddress;
    QStringList m_paths;
    ClientController m_control;
    cli::HeadlessRun m_run;            // goes before the controller it shows
    QString m_connectedTo;             // the connect line waits for the lane's outcome
    bool m_announcedLaneless = false;  // found on the network, announcing no lane
    bool m_closing = false; // the work is done: the lane is being closed from here
};

} // namespace zelvo
