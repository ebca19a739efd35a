/*
 * Checks AddressFilter through two data-driven tests. allows() feeds each row's networks to add(),
 * which must accept them with no error text, and then asks whether the peer may pass. refuses()
 * feeds texts that add() must reject with an error naming the text. Expected behaviour: an empty
 * filter passes every peer; once rules exist, only peers inside one pass, and IPv4-mapped IPv6
 * addresses, in peers or rules, count as IPv4.
 */
#include <QHostAddress>
#include <QTest>

#include "AddressFilter.h"

using namespace zelvo;

class AddressFilterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allows_data()
    {
        QTest::addColumn<QStringList>("networks");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("allowed");

        // With no rule the filter is open, so peers of either family pass.
        QTest::newRow("no rule: IPv4") << QStringList() << "203.0.113.9" << true;
        QTest::newRow("no rule: IPv6") << QStringList() << "2001:db8::1" << true;

        const QStringList lan{"192.168.1.0/24"};
        QTest::newRow("/24: inside") << lan << "192.168.1.5" << true;
        QTest::newRow("/24: first address") << lan << "192.168.1.0" << true;
        QTest::newRow("/24: last address") << lan << "192.168.1.255" << true;
        QTest::newRow("/24: next network") << lan << "192.168.2.5" << false;
        QTest::newRow("/24: mapped peer inside") << lan << "::ffff:192.168.1.5" << true;
        QTest::newRow("/24: mapped peer outside") << lan << "::ffff:192.168.2.5" << false;
        QTest::newRow("/24: IPv6 peer") << lan << "2001:db8::1" << false;
        QTest::newRow("host bits in the rule are dropped") << QStringList{"192.168.1.77/24"} << "192.168.1.1" << true;
        QTest::newRow("netmask form") << QStringList{"10.0.0.0/255.0.0.0"} << "10.200.3.4" << true;
        QTest::newRow("netmask form: outside") << QStringList{"10.0.0.0/255.0.0.0"} << "11.0.0.1" << false;

        const QStringList single{"10.0.0.5"};
        QTest::newRow("single address: same") << single << "10.0.0.5" << true;
        QTest::newRow("single address: neighbour") << single << "10.0.0.6" << false;
        QTest::newRow("single address: mapped") << single << "::ffff:10.0.0.5" << true;
        QTest::newRow("surrounding blanks") << QStringList{" 10.0.0.5 "} << "10.0.0.5" << true;

        const QStringList two{"10.0.0.0/8", "172.16.0.0/12"};
        QTest::newRow("two rules: first") << two << "10.1.2.3" << true;
        QTest::newRow("two rules: second") << two << "172.31.255.255" << true;
        QTest::newRow("two rules: neither") << two << "172.32.0.1" << false;

        // /0 covers every IPv4 peer but, as the next row shows, no IPv6 peer.
        QTest::newRow("every IPv4 peer") << QStringList{"0.0.0.0/0"} << "198.51.100.7" << true;
        QTest::newRow("every IPv4 peer: not IPv6") << QStringList{"0.0.0.0/0"} << "::1" << false;
        QTest::newRow("IPv6 loopback") << QStringList{"::1"} << "::1" << true;
        QTest::newRow("IPv6 loopback is not IPv4 loopback") << QStringList{"::1"} << "127.0.0.1" << false;
        QTest::newRow("IPv6 network") << QStringList{"fd00::/8"} << "fd12:3456::1" << true;
        QTest::newRow("IPv6 network: outside") << QStringList{"fd00::/8"} << "fe80::1" << false;
        QTest::newRow("mapped rule taken as IPv4") << QStringList{"::ffff:10.0.0.0/104"} << "10.9.8.7" << true;
        QTest::newRow("mapped rule taken as IPv4: outside") << QStringList{"::ffff:10.0.0.0/104"} << "11.9.8.7" << false;
    }

    void allows()
    {
        QFETCH(QStringList, networks);
        QFETCH(QString, peer);
        QFETCH(bool, allowed);
        AddressFilter filter;
        for (const QString &network : networks) {
            QString error;
            QVERIFY2(filter.add(network, &error), qPrintable(error));
            QVERIFY(error.isEmpty());
        }
        // isEmpty() is true only when no rule was added, which the "no rule" rows rely on.
        QCOMPARE(filter.isEmpty(), networks.isEmpty());
        const QHostAddress address(peer);
        // Guards the table itself: a peer text QHostAddress cannot parse would make the verdict
        // meaningless.
        QVERIFY(!address.isNull());
        QCOMPARE(filter.allows(address), allowed);
    }

    // A refused text adds nothing: an empty filter stays open to all, a
    // filter with rules keeps exactly those.
    void refuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        QTest::newRow("host name") << "localhost";
        // An IPv4 prefix may be at most 32 bits and an IPv6 prefix at most 128.
        QTest::newRow("prefix too long") << "10.0.0.0/33";
        QTest::newRow("IPv6 prefix too long") << "2001:db8::/129";
        QTest::newRow("negative prefix") << "10.0.0.0/-1";
        QTest::newRow("missing prefix") << "10.0.0.0/";
        QTest::newRow("missing address") << "/8";
        QTest::newRow("two prefixes") << "10.0.0.0/8/8";
        QTest::newRow("part out of range") << "300.1.1.1/8";
        QTest::newRow("not a netmask") << "10.0.0.0/255.0.255.0";
        // Shortened dotted forms must be refused, so only full four-part addresses are accepted.
        QTest::newRow("shorthand address") << "10.1";
        QTest::newRow("shorthand network") << "192.168/16";
        QTest::newRow("five parts") << "1.2.3.4.5";
    }

    void refuses()
    {
        QFETCH(QString, text);
        AddressFilter filter;
        QString error;
        QVERIFY(!filter.add(text, &error));
        // The error is a fixed prefix followed by the refused text exactly as given, blanks
        // included.
        QCOMPARE(error, QStringLiteral("无法识别的网络：") + text);
        QVERIFY(filter.isEmpty());
        QVERIFY(filter.allows(QHostAddress(QStringLiteral("198.51.100.7"))));

        // After one valid rule, a refused text must neither clear it nor widen it.
        QVERIFY(filter.add(QStringLiteral("127.0.0.1")));
        QVERIFY(!filter.add(text));
        QVERIFY(filter.allows(QHostAddress(QHostAddress::LocalHost)));
        QVERIFY(!filter.allows(QHostAddress(QStringLiteral("198.51.100.7"))));
    }
};

QTEST_GUILESS_MAIN(AddressFilterTest)
#include "tst_addressfilter.moc"
