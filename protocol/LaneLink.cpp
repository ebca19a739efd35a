/*
 * Feeds one lane's incoming bytes through a LaneFrameReader, with this object as the reader's
 * sink. Before attach() only the hello's bytes go to the reader, and the rest piles up in m_held
 * until readHeld() reads them. Each frame callback checks m_stopped and forwards to LaneReceiver
 * or LaneSender. breakLane(), closeRead() and stop() all set m_stopped, after which arrivals and
 * frames are ignored.
 */
#include "LaneLink.h"

#include <QCoreApplication>
#include <algorithm>
#include <utility>

#include "LaneFrameWriter.h"
#include "LaneReceiver.h"
#include "LaneSender.h"
#include "TransferLink.h"

namespace zelvo {

LaneLink::LaneLink(TransferLink &link, QObject *parent) : QObject(parent), m_link(link) {}

LaneLink::~LaneLink() = default;

bool LaneLink::send(const QByteArray &frame)
{
    return m_link.send(frame);
}

void LaneLink::handleArrival(const QByteArray &arrival)
{
    if (m_stopped)
        return;
    if (m_inbound) {
        // What was held goes first.
        if (!m_held.isEmpty()) {
            // Appending before reading keeps arrival order: the new bytes follow those held since
            // before attach().
            m_held += arrival;
            readHeld();
            return;
        }
        read(arrival);
        return;
    }
    // The sides are not there yet: the hello's bytes only, the rest waits.
    qsizetype at = 0;
    if (!m_helloRead) {
        // Caps the read at what the hello still lacks, e.g. with 10 of its bytes read only
        // HelloFrameBytes - 10 more reach the reader; once m_helloRead is set this stays 0 and the
        // whole arrival is held.
        at = std::min<qsizetype>(arrival.size(), lane::HelloFrameBytes - m_helloBytesRead);
        m_helloBytesRead += at;
        // The reader refuses a first frame that is not a hello from its
        // header on, so a few bytes already tell a stranger.
        if (!m_reader.read(QByteArrayView(arrival).first(at), *this)) {
            m_stopped = true;
            m_error = m_reader.errorString();
            return;
        }
    }
    if (at < arrival.size())
        m_held += QByteArrayView(arrival).sliced(at);
}

void LaneLink::attach(LaneReceiver &inbound, LaneSender &outbound)
{
    m_inbound = &inbound;
    m_outbound = &outbound;
}

void LaneLink::readHeld()
{
    if (m_stopped || !m_inbound || m_held.isEmpty())
        return;
    // std::exchange leaves m_held empty, so later arrivals go straight to read() instead of being
    // appended.
    read(std::exchange(m_held, {}));
}

void LaneLink::read(const QByteArray &bytes)
{
    // Set only for the read's length so dataRead() can pass the shared buffer along with each
    // content view; clearing it drops that reference.
    m_arrival = bytes;
    const bool read = m_reader.read(bytes, *this);
    m_arrival.clear();
    if (!read)
        breakLane(m_reader.errorString());
}

void LaneLink::breakLane(const QString &reason)
{
    // Only the first break counts: the reason, the inbound notice, the close frame and broken()
    // each happen at most once.
    if (m_stopped)
        return;
    m_stopped = true;
    m_error = reason;
    if (m_inbound)
        m_inbound->laneLost(reason);
    lane::Notice notice;
    notice.code = quint16(lane::Code::BadFrame);
    notice.reason = reason;
    m_link.send(LaneFrameWriter::close(notice));
    Q_EMIT broken(reason);
}

void LaneLink::stop()
{
    // Only sets the flag: unlike breakLane(), no frame goes out and no signal is emitted.
    m_stopped = true;
}

void LaneLink::helloRead(const lane::Hello &hello)
{
    if (m_stopped)
        return;
    m_helloRead = true;
    m_hello = hello;
    Q_EMIT helloReceived(hello);
}

void LaneLink::fileHeaderRead(const lane::FileHeader &header)
{
    if (!m_stopped && m_inbound)
        m_inbound->takeHeader(header);
}

void LaneLink::dataRead(quint32 id, QByteArrayView content)
{
    if (!m_stopped && m_inbound)
        m_inbound->takeData(id, content, m_arrival);
}

void LaneLink::endRead(const lane::End &end)
{
    if (!m_stopped && m_inbound)
        m_inbound->takeEnd(end);
}

void LaneLink::resumeQueryRead(const lane::ResumeQuery &query)
{
    if (!m_stopped && m_inbound)
        m_inbound->takeResumeQuery(query);
}

void LaneLink::resumeAnswerRead(const lane::ResumeAnswer &answer)
{
    if (m_stopped || !m_outbound)
        return;
    // takeAnswer() returning false means no query awaited this answer, which breaks the lane.
    if (!m_outbound->takeAnswer(answer))
        breakLane(QCoreApplication::translate("zelvo::LaneReceiver", "收到的续传回答不对应任何询问"));
}

void LaneLink::receiptRead(const lane::Receipt &receipt)
{
    if (m_stopped || !m_outbound)
        return;
    if (!m_outbound->takeReceipt(receipt.id))
        breakLane(QCoreApplication::translate("zelvo::LaneReceiver", "收到的回执不对应任何已发送的文件"));
}

void LaneLink::errorRead(const lane::Notice &notice)
{
    if (m_stopped || !m_inbound)
        return;
    // The peer gave up a file it was sending; any other error frame is
    // about a file sent from here.
    if (notice.code == quint16(lane::Code::ReadFailed))
        m_inbound->takeSenderGaveUp(notice);
    else
        m_outbound->peerRefused(notice.id, notice.code, notice.reason);
}

void LaneLink::closeRead(const lane::Notice &notice)
{
    if (m_stopped)
        return;
    // No close frame is sent back; the inbound side is told first, then closed() carries the
    // peer's notice.
    m_stopped = true;
    if (m_inbound)
        m_inbound->peerClosed();
    Q_EMIT closed(notice);
}

} // namespace zelvo
