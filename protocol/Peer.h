#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

namespace zelvo {

class LaneLink;
class LaneReceiver;
class LaneSender;
class ReceiveActivity;
class TransferLink;

// One program on the other side, as the session knows it: its legacy
// connection, the lane beside it when it has one, who it is (its lane
// certificate's SHA-256 fingerprint) and whether its lane may carry files,
// where it is (address and port of its legacy connection, as values), the
// pairing code its user compares, and what comes in from it (a receive
// state for each of its connections).  Its lane is one LaneLink, with its
// inbound side (the lane's receive state) and its outbound side (the
// sender of the files that go over it).
//
// Its two connections live and die together: close() closes both, once,
// and says so with closed().  Nothing here touches a socket: the
// connections are TransferLinks.
class Peer : public QObject {
    Q_OBJECT
public:
    // Whether files may go to and come from this peer over its lane.
    enum class Approval { Approved, Pending, Refused };
    Q_ENUM(Approval)

    // Which connection the next file to this peer goes over.
    enum class Wire { Legacy, Lane };

    // What comes in on one connection: its receive state, made when its
    // first bytes come (a connection that never sends costs none; a
    // lane's is made with it), and when it last brought any.
    struct Incoming {
        std::unique_ptr<ReceiveActivity> receiver;
        qint64 lastArrivalMs = 0;
    };

    // legacy must stay valid as long as the peer.
    Peer(TransferLink &legacy, const QHostAddress &address, quint16 port, QObject *parent = nullptr);
    ~Peer() override;

    TransferLink &legacy() const { return m_legacy; }
    // The lane and its outbound side; nullptr while it has none.
    LaneLink *lane() const { return m_lane.get(); }
    LaneSender *laneSender() const { return m_laneOut.get(); }
    // Whether link is the legacy connection, or the lane's.
    bool isLegacy(const TransferLink *link) const { return link == &m_legacy; }
    bool isLane(const TransferLink *link) const;
    // The address and port of the peer's end of the legacy connection.
    QHostAddress address() const { return m_address; }
    quint16 port() const { return m_port; }
    // Its lane certificate's fingerprint; empty: unknown (no lane yet, or
    // one without a key), and nothing is resumed.
    QByteArray key() const { return m_key; }
    Approval approval() const { return m_approval; }
    void setApproval(Approval approval) { m_approval = approval; }
    // The code both ends show for the lane; empty without one.
    QString pairingCode() const { return m_pairingCode; }
    void setPairingCode(const QString &code) { m_pairingCode = code; }

    // A lane given up: its parts, for their owner to end in their order.
    struct Lane {
        std::unique_ptr<LaneLink> link;
        std::unique_ptr<LaneSender> outbound;
        Incoming incoming;
    };

    // The lane beside the legacy connection comes up, with the key of the
    // certificate it was opened with, and its two sides.
    void attachLane(std::unique_ptr<LaneLink> lane, const QByteArray &key, std::unique_ptr<LaneReceiver> inbound,
                    std::unique_ptr<LaneSender> outbound);
    // The lane goes: its parts are handed back.
    Lane detachLane();

    // The receive state of link, one of this peer's connections; nullptr
    // for any other link.
    Incoming *incoming(const TransferLink *link);
    const Incoming &legacyIncoming() const { return m_legacyIn; }
    const Incoming &laneIncoming() const { return m_laneIn; }

    // Where the next file to this peer goes: over its lane when it has one
    // that may carry files, unless a run on the legacy wire is going on
    // (it finishes there first).
    Wire wireFor(bool legacyRunGoing) const;

    // Closes both connections (each link is asked once) and says so.
    void close();

Q_SIGNALS:
    // close() closed the peer's connections.
    void closed();

private:
    TransferLink &m_legacy;
    // Before its sides: they go first.
    std::unique_ptr<LaneLink> m_lane;
    std::unique_ptr<LaneSender> m_laneOut;
    QHostAddress m_address;
    quint16 m_port = 0;
    QByteArray m_key;
    // Every lane may carry files until approvals are asked for.
    Approval m_approval = Approval::Approved;
    QString m_pairingCode;
    Incoming m_legacyIn;
    Incoming m_laneIn;
    bool m_closed = false;
};

} // namespace zelvo
