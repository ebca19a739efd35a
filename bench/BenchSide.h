#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

namespace zelvo {
class QtClock;
class QtTickTimer;
class Connection;
class LaneClientUnit;
class LaneServerUnit;
class SessionBinding;
class TcpClientUnit;
class TcpServerUnit;
class TransferSession;
} // namespace zelvo

namespace zelvo::bench {

class LoopGapMeter;
class RecordingLink;

// What one side process is asked to do.
struct SideOptions {
    bool server = true;      // server side (listens) or client side (connects)
    quint16 port = 0;        // client: the server's port on 127.0.0.1
    QString saveDirectory;   // where received files go
    QString sendList;        // file with one path per line to queue; may be empty
    int expectFiles = 0;     // files to receive before the side is done
    bool fastPace = false;
    int timeoutSeconds = 900; // gives up (exit code 2) after this long
    // A lane beside the connection (TLS on a second port), over which the
    // files go; its identity and trust records live in laneFolder.
    bool lane = false;
    QString laneFolder;
    quint16 lanePort = 0;     // client: the server's lane port
};

// One program's transfer session in a process of its own, driven as the
// programs drive it: two tick timers, a QtClock, the TCP unit bound to the
// session as the programs bind theirs.  When connected it queues its files at once;
// once its queue run has ended and every expected file has come in, it
// prints what it recorded on standard output and exits.
//
// Output, one item per line (times in MonotonicClock micros):
//   port P                   server: listening on P (printed at once)
//   queue-start T            the queue run was started
//   queue-done T             the queue run ended
//   name T / data T / end T  a name message, first data chunk, end message went out
//   received T LAST PATH     a file was in place at T; LAST: its last content
//                            had been handled (the arrival before its end
//                            message, or the one the end came joined to)
//   problem TEXT             something the engine reported
//   peak-kib N               peak resident memory (VmHWM)
//   max-gap-us N             longest hold-up of the event loop while working
//   done
//
// With a lane the server also listens on a lane port (printed as
// "lane-port P"); the client opens the lane once its connection is up and
// queues its files only once the lane is attached, and it ends when the
// server closes the connection (so nothing it sent is cut off).  The line
// "cpu-us N" gives the process's CPU time (all its threads).
class BenchSide : public QObject {
public:
    explicit BenchSide(SideOptions options, QObject *parent = nullptr);
    ~BenchSide() override;

    // Runs the event loop until the side is done; the process's exit code.
    int exec();

private:
    void begin();
    void onEntered();
    // Connects the lane's arrivals: to the session once the lane is
    // attached, kept until then.  A send on a TLS socket may hand over
    // arrivals at once (its flush reads too), so they can come before the
    // lane is attached, while its hello goes out.
    void takeArrivals(Connection *lane);
    // Sends the hello on the lane and hands the lane to the session.
    void attachLane(Connection *lane);
    // Notes when an arrival had been handled by the session.
    void onArrivalHandled(const QByteArray &arrival);
    void onFileReceived(const QString &path);
    void checkDone();
    void finish(int exitCode);

    SideOptions m_options;
    std::unique_ptr<QtClock> m_clock;
    std::unique_ptr<LoopGapMeter> m_meter;
    QtTickTimer *m_chunkTimer = nullptr;
    QtTickTimer *m_queueTimer = nullptr;
    TcpServerUnit *m_server = nullptr;
    TcpClientUnit *m_client = nullptr;
    LaneServerUnit *m_laneServer = nullptr;
    LaneClientUnit *m_laneClient = nullptr;
    Connection *m_lane = nullptr;        // attached to the session (after its backlog)
    Connection *m_waitingLane = nullptr; // server: came before its connection
    QList<QByteArray> m_laneBacklog;     // its arrivals meanwhile
    bool m_entered = false;
    std::unique_ptr<RecordingLink> m_link;
    std::unique_ptr<TransferSession> m_session;
    std::unique_ptr<SessionBinding> m_binding;
    QStringList m_problems;

    bool m_begun = false;
    bool m_sendDone = false;
    bool m_finished = false;
    qint64 m_queueStart = -1;
    qint64 m_queueDone = -1;
    qint64 m_lastHandled = -1; // when the latest arrival had been handled
    // For each end message not yet matched by a file in place: when the
    // file's last content had been handled.
    QList<qint64> m_contentDone;
    struct Received {
        qint64 at;
        qint64 lastData;
        QString path;
    };
    QList<Received> m_received;
    QStringList m_output;
};

} // namespace zelvo::bench
