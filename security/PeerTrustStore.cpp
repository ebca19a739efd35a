#include "PeerTrustStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace zelvo {

namespace {

// The host part of a key or of an address given to forget(): without the
// brackets of an IPv6 address, lowercase (host names and hex digits).
QString hostOf(const QString &address)
{
    QString host = address.trimmed().toLower();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return host;
}

QString hostOfKey(const QString &key)
{
    return hostOf(key.left(key.lastIndexOf(QLatin1Char(':'))));
}

bool isFingerprint(const QByteArray &text)
{
    return text.size() == 64
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

PeerTrustStore::PeerTrustStore(const QString &folder) : m_path(folder + QLatin1Char('/') + QLatin1String(FileName)) {}

QString PeerTrustStore::serverKey(const QString &address, quint16 port)
{
    const QString host = hostOf(address);
    return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':')
        + QString::number(port);
}

PeerTrustStore::Verdict PeerTrustStore::check(const QString &server, const QByteArray &fingerprint,
                                              QByteArray *recorded) const
{
    const QByteArray known = read().value(server);
    const bool laneless = known == NoLane;
    if (recorded)
        *recorded = laneless ? QByteArray() : known;
    if (known.isEmpty())
        return Verdict::Unknown;
    if (laneless)
        return Verdict::Laneless;
    return known == fingerprint ? Verdict::Same : Verdict::Changed;
}

bool PeerTrustStore::remember(const QString &server, const QByteArray &fingerprint)
{
    QHash<QString, QByteArray> records = read();
    records.insert(server, fingerprint);
    return write(records);
}

bool PeerTrustStore::rememberLaneless(const QString &server)
{
    QHash<QString, QByteArray> records = read();
    if (records.contains(server))
        return true; // a fingerprint stays, "none" is there already
    records.insert(server, NoLane);
    return write(records);
}

int PeerTrustStore::forget(const QString &address)
{
    QHash<QString, QByteArray> records = read();
    const QString host = hostOf(address);
    const qsizetype removed = records.removeIf([&](const auto &record) { return hostOfKey(record.key()) == host; });
    if (removed > 0 && !write(records))
        return -1;
    return int(removed);
}

QHash<QString, QByteArray> PeerTrustStore::read() const
{
    QHash<QString, QByteArray> records;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    // Lines that are not a key and a fingerprint or "none" are skipped; a
    // fingerprint is never given up for a "none" of the same server.
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine(4096).simplified().split(' ');
        if (fields.size() != 2 || !fields[0].contains(':'))
            continue;
        const QString key = QString::fromUtf8(fields[0]);
        if (isFingerprint(fields[1]))
            records.insert(key, fields[1]);
        else if (fields[1] == NoLane && !records.contains(key))
            records.insert(key, fields[1]);
    }
    return records;
}

bool PeerTrustStore::write(const QHash<QString, QByteArray> &records)
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QStringList keys = records.keys();
    keys.sort();
    QByteArray text;
    for (const QString &key : keys)
        text += key.toUtf8() + ' ' + records.value(key) + '\n';
    // QSaveFile writes a temporary file (private to the user) and renames it
    // over the old one only when every byte is written.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(text) != text.size() || !file.commit()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString());
        return false;
    }
    return true;
}

} // namespace zelvo
