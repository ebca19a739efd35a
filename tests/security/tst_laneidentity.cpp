#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

#include "LaneIdentity.h"
#include "PairingCode.h"
#include "PeerTrustStore.h"
#include "Sha256.h"

using namespace zelvo;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

class LaneIdentityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sha256MatchesTheStandardVectors()
    {
        QCOMPARE(Sha256::hexOf("abc"), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(Sha256::hexOf(""), QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        // Added in pieces, the same; finish() starts afresh.
        Sha256 hash;
        hash.add("a");
        hash.add("");
        hash.add("bc");
        QCOMPARE(hash.finish(), Sha256::of("abc"));
        hash.add("abc");
        QCOMPARE(hash.finish(), Sha256::of("abc"));
    }

    // The first start makes a private folder and a private file; later
    // starts load the same identity.
    void madeOnceThenLoaded()
    {
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("config/zelvo-transfer"));
        LaneIdentity first;
        QVERIFY2(first.loadOrCreate(folder), qPrintable(first.errorString()));
        QVERIFY(first.isValid());
        QCOMPARE(first.privateKey().algorithm(), QSsl::Ec);
        QVERIFY(first.certificate().isSelfSigned());
        QCOMPARE(first.fingerprint().size(), 64);
        const QString file = folder + QStringLiteral("/lane-identity.pem");
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(file), mode_t(0600));
        // Only the file itself: no temporary file left beside it.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("lane-identity.pem")});

        LaneIdentity again;
        QVERIFY(again.loadOrCreate(folder));
        QCOMPARE(again.fingerprint(), first.fingerprint());
        QCOMPARE(again.privateKey().toDer(), first.privateKey().toDer());

        LaneIdentity elsewhere;
        QVERIFY(elsewhere.loadOrCreate(parent.filePath(QStringLiteral("other"))));
        QVERIFY(elsewhere.fingerprint() != first.fingerprint());
    }

    // An identity file that cannot be trusted is not used, and not replaced
    // either: a new identity would make every peer see a changed one.
    void untrustedFileRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("readable by the group") << "mode 0640" << "readable by others";
        QTest::newRow("readable by all") << "mode 0644" << "readable by others";
        QTest::newRow("not a key") << "garbage" << "no usable key";
        QTest::newRow("key of another certificate") << "mixed" << "no usable key";
        QTest::newRow("a link to an identity") << "link" << "cannot open";
    }
    void untrustedFileRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir parent;
        LaneIdentity one;
        LaneIdentity two;
        QVERIFY(one.loadOrCreate(parent.filePath(QStringLiteral("one"))));
        QVERIFY(two.loadOrCreate(parent.filePath(QStringLiteral("two"))));
        const QString file = parent.filePath(QStringLiteral("one/lane-identity.pem"));
        const QByteArray pem = fileBytes(file);
        if (kind == QLatin1String("mode 0640"))
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0640), 0);
        else if (kind == QLatin1String("mode 0644"))
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        else if (kind == QLatin1String("garbage"))
            writeFile(file, "-----BEGIN PRIVATE KEY-----\nnot base64\n", 0600);
        else if (kind == QLatin1String("mixed"))
            writeFile(file, pem.left(pem.indexOf("-----BEGIN CERTIFICATE")) + two.certificate().toPem(), 0600);
        else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::remove(file));
            QVERIFY(QFile::link(parent.filePath(QStringLiteral("two/lane-identity.pem")), file));
        }
        const QByteArray before = fileBytes(file);
        LaneIdentity loaded;
        QVERIFY(!loaded.loadOrCreate(parent.filePath(QStringLiteral("one"))));
        QVERIFY2(loaded.errorString().contains(reason), qPrintable(loaded.errorString()));
        QVERIFY(!loaded.isValid());
        QCOMPARE(fileBytes(file), before);
    }

    void trustOnFirstUse()
    {
        QTemporaryDir folder;
        PeerTrustStore store(folder.path());
        const QByteArray a(64, 'a');
        const QByteArray b(64, 'b');
        const QString server = PeerTrustStore::serverKey(QStringLiteral("192.168.1.5"), 19731);
        QCOMPARE(server, QStringLiteral("192.168.1.5:19731"));
        QCOMPARE(store.check(server, a), PeerTrustStore::Verdict::Unknown);
        QVERIFY(store.remember(server, a));
        QCOMPARE(modeOf(store.path()), mode_t(0600));

        // Another store object (another program) sees the record.
        QByteArray recorded;
        QCOMPARE(PeerTrustStore(folder.path()).check(server, b, &recorded), PeerTrustStore::Verdict::Changed);
        QCOMPARE(recorded, a);
        QCOMPARE(store.check(server, a), PeerTrustStore::Verdict::Same);
        // Another port of the same address is another server.
        QCOMPARE(store.check(PeerTrustStore::serverKey(QStringLiteral("192.168.1.5"), 19733), a),
                 PeerTrustStore::Verdict::Unknown);
    }

    void recordLines_data()
    {
        const QByteArray a(64, 'a');
        const QByteArray b(64, 'b');
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("verdict"); // for a server presenting certificate a
        QTest::addColumn<QByteArray>("recorded");
        const auto row = [](const char *name, const QByteArray &lines, PeerTrustStore::Verdict verdict,
                            const QByteArray &recorded) {
            QTest::newRow(name) << lines << int(verdict) << recorded;
        };
        using V = PeerTrustStore::Verdict;
        row("a fingerprint, as earlier copies wrote it", "s:1 " + a + "\n", V::Same, a);
        row("another fingerprint", "s:1 " + b + "\n", V::Changed, b);
        row("no lane", "s:1 none\n", V::Laneless, {});
        row("no lane, then a fingerprint", "s:1 none\ns:1 " + b + "\n", V::Changed, b);
        row("a fingerprint, then no lane", "s:1 " + b + "\ns:1 none\n", V::Changed, b);
        row("a blank line between", "s:1 " + a + "\n\n  \nt:2 none\n", V::Same, a);
        row("no newline at the end", "s:1 " + a, V::Same, a);
        row("a fingerprint cut short", "s:1 " + b.left(63) + "\n", V::Damaged, {});
        row("a fingerprint in capitals", "s:1 " + b.toUpper() + "\n", V::Damaged, {});
        row("no lane, misspelt", "s:1 nonee\n", V::Damaged, {});
        row("no lane, in capitals", "s:1 NONE\n", V::Damaged, {});
        row("a third field", "s:1 none " + a + "\n", V::Damaged, {});
        row("no port", "s none\n", V::Damaged, {});
        row("port 0", "s:0 none\n", V::Damaged, {});
        row("binary", QByteArray("s:1 \0none\0\n", 11), V::Damaged, {});
        row("another server's line damaged", "t:2 " + b.left(63) + "\ns:1 " + a + "\n", V::Damaged, {});
    }

    // What each line of the record means: earlier records read as before,
    // "none" only ever means a server without a lane, and a damaged line
    // damages the whole record: it may be the very server asked about, so
    // no answer is given (never a match, never "unknown" to be recorded
    // afresh).
    void recordLines()
    {
        QFETCH(QByteArray, lines);
        QFETCH(int, verdict);
        QFETCH(QByteArray, recorded);
        QTemporaryDir folder;
        PeerTrustStore store(folder.path());
        QFile file(store.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines);
        file.close();
        QByteArray seen = "-";
        QCOMPARE(int(store.check(QStringLiteral("s:1"), QByteArray(64, 'a'), &seen)), verdict);
        QCOMPARE(seen, recorded);
    }

    // A record of servers with one character missing, wherever it is
    // missing from but the last newline, or one that cannot be read, is an
    // error naming the file (and the line): every question is answered
    // Damaged, and nothing is written over it, so the other records stay.
    void damagedRecordIsNeverRewritten_data()
    {
        QTest::addColumn<int>("cut"); // the byte taken out; -1: the file unreadable
        const QByteArray text = "10.0.0.1:19731 " + QByteArray(64, 'a') + "\n10.0.0.2:19731 none\n";
        QTest::newRow("last digit of a fingerprint") << int(text.indexOf('\n') - 1);
        QTest::newRow("first digit of a fingerprint") << int(text.indexOf(' ') + 1);
        QTest::newRow("the space") << int(text.indexOf(' '));
        QTest::newRow("the colon") << int(text.indexOf(':'));
        QTest::newRow("the line break") << int(text.indexOf('\n'));
        QTest::newRow("a letter of none") << int(text.size() - 2);
        QTest::newRow("unreadable (a folder)") << -1;
    }
    void damagedRecordIsNeverRewritten()
    {
        QFETCH(int, cut);
        QTemporaryDir folder;
        PeerTrustStore store(folder.path());
        const QString first = PeerTrustStore::serverKey(QStringLiteral("10.0.0.1"), 19731);
        const QString second = PeerTrustStore::serverKey(QStringLiteral("10.0.0.2"), 19731);
        QVERIFY(store.remember(first, QByteArray(64, 'a')));
        QVERIFY(store.rememberLaneless(second));
        QByteArray damaged = fileBytes(store.path());
        if (cut >= 0)
            writeFile(store.path(), damaged.remove(cut, 1), 0600);
        else
            QVERIFY(QFile::remove(store.path()) && QDir().mkdir(store.path()));

        for (const QString &server : {first, second, PeerTrustStore::serverKey(QStringLiteral("10.0.0.3"), 1)}) {
            QByteArray recorded = "-";
            QCOMPARE(store.check(server, QByteArray(64, 'a'), &recorded), PeerTrustStore::Verdict::Damaged);
            QCOMPARE(recorded, QByteArray());
            QVERIFY2(store.errorString().contains(store.path()), qPrintable(store.errorString()));
        }
        if (cut >= 0)
            QVERIFY2(store.errorString().contains(QStringLiteral("第 %1 行").arg(cut <= damaged.indexOf('\n') ? 1 : 2)),
                     qPrintable(store.errorString()));
        QVERIFY(!store.remember(first, QByteArray(64, 'b')));
        QVERIFY(!store.rememberLaneless(PeerTrustStore::serverKey(QStringLiteral("10.0.0.3"), 1)));
        QCOMPARE(store.forget(QStringLiteral("10.0.0.1")), -1);
        if (cut >= 0) {
            QCOMPARE(fileBytes(store.path()), damaged);
            QCOMPARE(modeOf(store.path()), mode_t(0600));
        }
    }

    // "none" is written only for a server without a fingerprint and gives
    // way to the server's first certificate; the other lines stay as they
    // were, and the file stays private.
    void lanelessRecordNeverReplacesAFingerprint()
    {
        QTemporaryDir folder;
        PeerTrustStore store(folder.path());
        const QByteArray a(64, 'a');
        const QString had = PeerTrustStore::serverKey(QStringLiteral("10.0.0.1"), 19731);
        const QString never = PeerTrustStore::serverKey(QStringLiteral("10.0.0.2"), 19731);
        QVERIFY(store.remember(had, a));
        QVERIFY(store.rememberLaneless(had));
        QVERIFY(store.rememberLaneless(never));
        QCOMPARE(fileBytes(store.path()), "10.0.0.1:19731 " + a + "\n10.0.0.2:19731 none\n");
        QCOMPARE(modeOf(store.path()), mode_t(0600));
        QCOMPARE(store.check(had, a), PeerTrustStore::Verdict::Same);
        QCOMPARE(store.check(never, a), PeerTrustStore::Verdict::Laneless);

        QVERIFY(store.remember(never, a));
        QCOMPARE(store.check(never, a), PeerTrustStore::Verdict::Same);
        QVERIFY(store.rememberLaneless(never));
        QCOMPARE(store.check(never, QByteArray(64, 'b')), PeerTrustStore::Verdict::Changed);
        QCOMPARE(store.forget(QStringLiteral("10.0.0.2")), 1);
    }

    // forget() takes every port of one address, as the user types it.
    void forgetTakesOneAddress()
    {
        QTemporaryDir folder;
        PeerTrustStore store(folder.path());
        const QByteArray f(64, 'c');
        for (const QString &key : {PeerTrustStore::serverKey(QStringLiteral("10.0.0.1"), 19731),
                                   PeerTrustStore::serverKey(QStringLiteral("10.0.0.1"), 2001),
                                   PeerTrustStore::serverKey(QStringLiteral("10.0.0.11"), 19731),
                                   PeerTrustStore::serverKey(QStringLiteral("FE80::1"), 19731),
                                   PeerTrustStore::serverKey(QStringLiteral("Box.Local"), 19731)})
            QVERIFY(store.remember(key, f));
        QCOMPARE(PeerTrustStore::serverKey(QStringLiteral("FE80::1"), 19731), QStringLiteral("[fe80::1]:19731"));

        QCOMPARE(store.forget(QStringLiteral("10.0.0.1")), 2);
        QCOMPARE(store.forget(QStringLiteral("[fe80::1]")), 1);
        QCOMPARE(store.forget(QStringLiteral("box.local")), 1);
        QCOMPARE(store.forget(QStringLiteral("10.0.0.1")), 0);
        QCOMPARE(store.check(PeerTrustStore::serverKey(QStringLiteral("10.0.0.11"), 19731), f),
                 PeerTrustStore::Verdict::Same);
    }

    // Both sides derive the same code, whichever certificate is theirs;
    // worked out here again from the definition with another SHA-256.
    void pairingCodeIsTheSameOnBothSides()
    {
        QTemporaryDir parent;
        LaneIdentity one;
        LaneIdentity two;
        QVERIFY(one.loadOrCreate(parent.filePath(QStringLiteral("one"))));
        QVERIFY(two.loadOrCreate(parent.filePath(QStringLiteral("two"))));
        const QString code = PairingCode::of(one.certificate(), two.certificate());
        QCOMPARE(PairingCode::of(two.certificate(), one.certificate()), code);
        QCOMPARE(code.size(), 6);

        QByteArray a = one.certificate().toDer();
        QByteArray b = two.certificate().toDer();
        if (b < a)
            std::swap(a, b);
        const QByteArray digest = QCryptographicHash::hash(a + b, QCryptographicHash::Sha256);
        const quint64 number = qFromBigEndian<quint64>(digest.constData());
        QCOMPARE(code, QString::number(number % 1000000).rightJustified(6, QLatin1Char('0')));
    }
};

QTEST_GUILESS_MAIN(LaneIdentityTest)
#include "tst_laneidentity.moc"
