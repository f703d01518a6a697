/*
 * Checks how ping times, signal levels and the wireless interface's name are read from the text
 * that command-line programs print. The parsing functions are fed fixed strings first; then whole
 * reporters run against small shell scripts standing in for ping, ip and iwconfig, so the results
 * don't depend on the machine's network. Several scripts look at their arguments or log them,
 * which makes the command line part of what is tested. Results come back through signals and are
 * collected with QSignalSpy.
 */
#include "fakeprograms.h"
#include "wifipingreporter.h"
#include "wifirssireporter.h"

#include <QtTest>

class TestWifiReports : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pingTimes_data();
    void pingTimes();
    void meanPingTime();
    void pingsEveryBridgeOncePerCycle();
    void signalLevel_data();
    void signalLevel();
    void interfaceName_data();
    void interfaceName();
    void signalReporterAsksTheWirelessInterface();
    void signalReporterWithoutWirelessInterface();
};

void TestWifiReports::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
}

void TestWifiReports::pingTimes_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QList<double>>("times");
    // iputils writes whole milliseconds from 100 ms on, one decimal from 10 ms, more below.
    QTest::newRow("iputils forms")
        << "64 bytes from 10.0.0.7: icmp_seq=1 ttl=64 time=123 ms\n"
           "64 bytes from 10.0.0.7: icmp_seq=2 ttl=64 time=12.3 ms\n"
           "64 bytes from 10.0.0.7: icmp_seq=3 ttl=64 time=1.23 ms\n"
           "64 bytes from 10.0.0.7: icmp_seq=4 ttl=64 time=0.845 ms\n"
        << QList<double> { 123, 12.3, 1.23, 0.845 };
    QTest::newRow("short forms") << "time=0.845 ms and time=7 ms" << QList<double> { 0.845, 7 };
    // The blank before the unit is optional.
    QTest::newRow("no space before the unit") << "time=4.5ms" << QList<double> { 4.5 };
    // "time 4081ms" has no equals sign, so the total of the summary isn't taken for a ping time.
    QTest::newRow("summary line only")
        << "5 packets transmitted, 0 received, 100% packet loss, time 4081ms" << QList<double> {};
    // A digit has to follow the equals sign directly: ".5" isn't read as 0.5, nor as 5.
    QTest::newRow("not a number") << "time=.5 ms time=x ms" << QList<double> {};
    QTest::newRow("empty") << QString() << QList<double> {};
}

void TestWifiReports::pingTimes()
{
    QFETCH(QString, output);
    QFETCH(QList<double>, times);
    QCOMPARE(WiFiPingReporter::pingTimes(output), times);
}

void TestWifiReports::meanPingTime()
{
    QString output;
    for (const char* time : { "1.1", "1.3", "1.2", "1.4", "1.0" })
        output += QStringLiteral("64 bytes from 127.0.0.1: time=%1 ms\n").arg(QLatin1String(time));
    // (1.1 + 1.3 + 1.2 + 1.4 + 1.0) / 5 = 6.0 / 5 = 1.2, compared loosely because these decimals
    // have no exact binary form.
    QVERIFY(qFuzzyCompare(WiFiPingReporter::meanPingTime(output), 1.2));
    // Output without a single time gives 0.0 instead of a division by zero.
    QCOMPARE(WiFiPingReporter::meanPingTime(QStringLiteral("Destination Host Unreachable")), 0.0);
}

void TestWifiReports::pingsEveryBridgeOncePerCycle()
{
    FakePrograms programs;
    QVERIFY(programs.isValid());
    const QString log = programs.path(QStringLiteral("ping.log"));
    // Answers for 127.0.0.1 only, and notes every target with its options.
    QVERIFY(programs.add(QStringLiteral("ping"),
                         "echo \"$*\" >> '" + log.toLocal8Bit() + "'\n"
                         "[ \"$1\" = 127.0.0.1 ] || exit 1\n"
                         "for t in 1.1 1.3 1.2 1.4 1.0; do echo \"64 bytes: time=$t ms\"; done"));

    qRegisterMetaType<QHostAddress>();
    WiFiPingReporter reporter;
    QSignalSpy times(&reporter, &WiFiPingReporter::newPingTime);
    // A dual-stack server sees the bridge as ::ffff:127.0.0.1; a reconnecting bridge comes again.
    reporter.addHost(QHostAddress(QStringLiteral("::ffff:127.0.0.1")));
    reporter.addHost(QHostAddress(QStringLiteral("127.0.0.2")));
    reporter.addHost(QHostAddress(QStringLiteral("::ffff:127.0.0.1")));
    reporter.init();
    // Two results make one full cycle; the bridge added next therefore comes again while pinging
    // is under way.
    QTRY_VERIFY_WITH_TIMEOUT(times.count() >= 2, 15000);
    reporter.addHost(QHostAddress(QStringLiteral("::ffff:127.0.0.1")));
    QTRY_VERIFY_WITH_TIMEOUT(times.count() >= 6, 15000);
    reporter.stop();

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Three cycles of two pings. Lines beyond the sixth are cut off, since another ping may have
    // started before stop(), and the final line break leaves an empty entry.
    const QList<QByteArray> calls = file.readAll().split('\n').mid(0, 6);
    for (int i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls.at(i), QByteArray(i % 2 ? "127.0.0.2" : "127.0.0.1") + " -c 5 -i .2 -W 1");
        // The reported address is the plain IPv4 one, although the bridge was added in its mapped
        // form.
        QCOMPARE(times.at(i).at(0).value<QHostAddress>().toString(),
                 QString::fromLatin1(i % 2 ? "127.0.0.2" : "127.0.0.1"));
        // qFuzzyCompare() is of no use against 0, so both sides are raised by 1: the answering
        // bridge gives 1.2 + 1 = 2.2, the silent one 0 + 1 = 1.
        QVERIFY(qFuzzyCompare(times.at(i).at(1).toDouble() + 1.0, i % 2 ? 1.0 : 2.2));
    }
}

void TestWifiReports::signalLevel_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<double>("level");
    QTest::newRow("ratio") << "Link Quality=45/70  Signal level=60/70" << 60.0 / 70.0;
    // A scale of 0 isn't divided by; the level is returned as it stands.
    QTest::newRow("no scale") << "Signal level=5/0" << 5.0;
    // A level in dBm has no scale after a slash and counts as no reading.
    QTest::newRow("dBm only") << "Link Quality=45/70  Signal level=-65 dBm" << 0.0;
    QTest::newRow("no such text") << "wlp3s0    No such device" << 0.0;
}

void TestWifiReports::signalLevel()
{
    QFETCH(QString, output);
    QFETCH(double, level);
    QVERIFY(qFuzzyCompare(WiFiRssiReporter::signalLevel(output) + 1.0, level + 1.0));
}

void TestWifiReports::interfaceName_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("name");
    QTest::newRow("wireless")
        << "1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536\n2: enp0s31f6: <BROADCAST> mtu 1500\n"
           "3: wlp3s0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500"
        << "wlp3s0";
    QTest::newRow("older name") << "2: eth0: <UP>\n4: wlan0: <UP>" << "wlan0";
    QTest::newRow("named by address") << "5: wlx00c0ca123456: <UP>" << "wlx00c0ca123456";
    // Neither the loopback nor a wired interface is accepted, which leaves the name empty.
    QTest::newRow("wired only") << "1: lo: <LOOPBACK>\n2: eth0: <BROADCAST>" << QString();
}

void TestWifiReports::interfaceName()
{
    QFETCH(QString, output);
    QFETCH(QString, name);
    QCOMPARE(WiFiRssiReporter::findInterfaceName(output), name);
}

void TestWifiReports::signalReporterAsksTheWirelessInterface()
{
    FakePrograms programs;
    QVERIFY(programs.add(QStringLiteral("ip"),
                         "[ \"$*\" = 'link show' ] || exit 1\n"
                         "echo '1: lo: <LOOPBACK>'; echo '3: wlp3s0: <BROADCAST,UP>'"));
    QVERIFY(programs.add(QStringLiteral("iwconfig"),
                         "[ \"$1\" = wlp3s0 ] || exit 1\n"
                         "echo 'wlp3s0  IEEE 802.11  Link Quality=45/70  Signal level=60/70'"));
    WiFiRssiReporter reporter;
    QSignalSpy levels(&reporter, &WiFiRssiReporter::newLinkQuality);
    // init() looks up the name and has it ready on return; run() then asks for the level and emits
    // it once before returning.
    reporter.init();
    QCOMPARE(reporter.interfaceName(), QStringLiteral("wlp3s0"));
    reporter.run();
    QCOMPARE(levels.count(), 1);
    QVERIFY(qFuzzyCompare(levels.at(0).at(0).toDouble(), 60.0 / 70.0));
}

void TestWifiReports::signalReporterWithoutWirelessInterface()
{
    FakePrograms programs;
    QVERIFY(programs.add(QStringLiteral("ip"), "echo '1: lo: <LOOPBACK>'; echo '2: eth0: <UP>'"));
    // The message goes to standard error, leaving standard output empty.
    QVERIFY(programs.add(QStringLiteral("iwconfig"), "echo 'no wireless extensions.' >&2"));
    // Later rules override earlier ones, so debug output is on for vn.Network alone. The expected
    // message has to get through, because ignoreMessage() fails the test if it never comes. The
    // quiet rule is restored after init().
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.Network.debug=true"));
    QTest::ignoreMessage(QtDebugMsg, "could not find interface name.");
    WiFiRssiReporter reporter;
    QSignalSpy levels(&reporter, &WiFiRssiReporter::newLinkQuality);
    reporter.init();
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
    QVERIFY(reporter.interfaceName().isEmpty());
    reporter.run();
    // Even without an interface, run() reports once, with level 0.
    QCOMPARE(levels.count(), 1);
    QCOMPARE(levels.at(0).at(0).toDouble(), 0.0);
}

QTEST_GUILESS_MAIN(TestWifiReports)
#include "tst_wifireports.moc"
