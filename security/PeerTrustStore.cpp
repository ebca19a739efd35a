#include "PeerTrustStore.h"

#include <QCoreApplication>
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

// Longer than any record this program writes.
constexpr qint64 MaxLineBytes = 4096;

// A key as serverKey() makes it: a host, a colon and a port number from 1
// to 65535.
bool isKey(const QByteArray &text)
{
    const qsizetype colon = text.lastIndexOf(':');
    if (colon <= 0 || colon == text.size() - 1)
        return false;
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    return ok && port >= 1 && port <= 65535 && text.at(colon + 1) != '0' && text.at(colon + 1) != '+';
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
                                              QByteArray *recorded)
{
    QHash<QString, QByteArray> records;
    if (!read(&records)) {
        if (recorded)
            recorded->clear();
        return Verdict::Damaged;
    }
    const QByteArray known = records.value(server);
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
    QHash<QString, QByteArray> records;
    if (!read(&records))
        return false;
    records.insert(server, fingerprint);
    return write(records);
}

bool PeerTrustStore::rememberLaneless(const QString &server)
{
    QHash<QString, QByteArray> records;
    if (!read(&records))
        return false;
    if (records.contains(server))
        return true; // a fingerprint stays, "none" is there already
    records.insert(server, NoLane);
    return write(records);
}

int PeerTrustStore::forget(const QString &address)
{
    QHash<QString, QByteArray> records;
    if (!read(&records))
        return -1;
    const QString host = hostOf(address);
    const qsizetype removed = records.removeIf([&](const auto &record) { return hostOfKey(record.key()) == host; });
    if (removed > 0 && !write(records))
        return -1;
    return int(removed);
}

bool PeerTrustStore::read(QHash<QString, QByteArray> *records)
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists())
            return true; // nothing recorded yet
        m_error = QCoreApplication::translate("zelvo::PeerTrustStore", "无法读取服务器记录文件 %1：%2")
                      .arg(m_path, file.errorString());
        return false;
    }
    // Every line is a key and a fingerprint or "none"; a fingerprint is
    // never given up for a "none" of the same server.
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QByteArray line = file.readLine(MaxLineBytes + 1);
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 1 && fields[0].isEmpty() && line.size() <= MaxLineBytes)
            continue; // a blank line
        const bool fingerprint = fields.size() == 2 && isFingerprint(fields[1]);
        if (line.size() > MaxLineBytes || line.contains('\0') || fields.size() != 2 || !isKey(fields[0])
            || (!fingerprint && fields[1] != NoLane)) {
            m_error = QCoreApplication::translate("zelvo::PeerTrustStore",
                                                  "服务器记录文件 %1 第 %2 行已损坏；请修复或删除该文件")
                          .arg(m_path)
                          .arg(number);
            return false;
        }
        const QString key = QString::fromUtf8(fields[0]);
        if (fingerprint || !records->contains(key))
            records->insert(key, fields[1]);
    }
    if (file.error() != QFileDevice::NoError) {
        m_error = QCoreApplication::translate("zelvo::PeerTrustStore", "无法读取服务器记录文件 %1：%2")
                      .arg(m_path, file.errorString());
        return false;
    }
    return true;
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
