// The SOLKA road (docs/road-solka.md) to the statistics, without hardware: its varnel-mkmeasurement command
// writes soldiers' kits into the SOLKA program's own storage root in a fresh home folder (a short
// night instead of the road's day, unless pictures are taken), the program lists the
// measurement, its page greys Statistics with the reason, "Process all" processes every kit, and
// the statistics show each soldier's own computed numbers on the dashboard and in the soldier,
// daily and heart-rate views. With VARNEL_SCREENSHOT_DIR set, each step is saved there as
// screenshot-solka-<step>.png.
#include "corescreens.h"
#include "testenv.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <cmath>

class TestSolkaStatisticsRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void processedKitsReachTheStatistics();

private:
    TestEnv m_env;
    QString m_measurementId;
};

namespace {

constexpr int kSolka = 1;

// The road's command that writes the SOLKA measurement, split into its arguments.
QStringList roadCommand()
{
    QFile road(QStringLiteral(VARNEL_SOURCE_DIR "/docs/road-solka.md"));
    if (!road.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    for (const QString& line : QString::fromUtf8(road.readAll()).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("varnel-mkmeasurement --root ~/Documents/VarnelSOLKA/")))
            return QProcess::splitCommand(line.trimmed());
    }
    return {};
}

// The value that follows an option, replaced or appended.
void setOption(QStringList& arguments, const QString& option, const QString& value)
{
    const int at = arguments.indexOf(option);
    if (at >= 0 && at + 1 < arguments.size())
        arguments[at + 1] = value;
    else
        arguments << option << value;
}

// A dashboard cell as a number; NaN for anything else ("-").
double number(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : std::nan("");
}

QString cell(QObject* row, int column)
{
    return ScreenRig::text(row, QStringLiteral("solkaDashboardCell%1").arg(column));
}

QList<QQuickItem*> visibleItems(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    if (!root || !root->isVisible())
        return found;
    if (root->objectName() == name)
        found.append(root);
    for (QQuickItem* child : root->childItems())
        found += visibleItems(child, name);
    return found;
}

}

void TestSolkaStatisticsRoad::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
    // A new user's settings: the SOLKA program's own storage root below the home folder.
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Varnel", "Varnel").remove("sessions");
    CoreScreens::prepareSettings(kSolka);
    QVERIFY2(VarnelHelper::instance().getDataPath().startsWith(m_env.home() + "/Documents/VarnelSOLKA/Storage/"),
             qPrintable(VarnelHelper::instance().getDataPath()));

    QStringList arguments = roadCommand();
    QVERIFY2(arguments.size() > 2, "the SOLKA road has no varnel-mkmeasurement command");
    const QString program = QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-mkmeasurement");
    QVERIFY(arguments.takeFirst().endsWith(QLatin1String("tools/varnel-mkmeasurement")));
    arguments.replaceInStrings(QRegularExpression("^~/"), m_env.home() + "/");
    // Two hours over midnight give two days, as the road's day does, in a fraction of the time.
    if (qEnvironmentVariableIsEmpty("VARNEL_SCREENSHOT_DIR")) {
        QVERIFY(arguments.contains("--hours"));
        setOption(arguments, "--hours", "2");
        setOption(arguments, "--start", "2026-01-01T23:00:00");
    }
    QProcess tool;
    tool.start(program, arguments);
    QVERIFY(tool.waitForFinished(300000));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput());
    const QRegularExpressionMatch written = QRegularExpression("measurement ([0-9a-f]+) type 1 kits ").match(printed);
    QVERIFY2(written.hasMatch(), qPrintable(printed));
    m_measurementId = written.captured(1);
}

void TestSolkaStatisticsRoad::processedKitsReachTheStatistics()
{
    CoreScreens core(kSolka, false);
    QQuickWindow* window = core.window;
    QVERIFY(window);
    ScreenRig::WarningGuard warnings;
    QObject* stack = ScreenRig::find(window, QStringLiteral("pageStack"));
    QVERIFY(stack);
    // The status bar's passing texts stay out of the pictures.
    const auto screenshot = [window, stack](const QString& step) {
        if (!QTest::qWaitFor([stack] { return !stack->property("busy").toBool(); }, 10000))
            return false;
        if (QObject* bar = ScreenRig::find(window, QStringLiteral("statusBar")))
            bar->setProperty("messageText", QString());
        return ScreenRig::screenshot(window, QStringLiteral("SOLKA"), step);
    };

    // The measurement is listed; its page lists the kits, not processed, and says why Statistics
    // is greyed.
    QObject* row = ScreenRig::waitFor(window, "measurementRow_" + m_measurementId, 60000);
    QVERIFY(row);
    QVERIFY(screenshot("main"));
    QVERIFY(ScreenRig::click(row));
    QObject* page = ScreenRig::waitFor(window, "measurementPage");
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->property("kits").toList().size() >= 2, 30000);
    const int kits = page->property("kits").toList().size();
    QObject* statistics = ScreenRig::find(page, "measurementPage_statistics");
    QVERIFY(statistics);
    QVERIFY(!statistics->property("enabled").toBool());
    QVERIFY(ScreenRig::text(page, "measurementPage_statisticsBlocker").contains("no kit processed yet"));
    QVERIFY(screenshot("measurement"));

    // "Process all": the kits are processed, then the end text.
    QObject* bar = ScreenRig::find(window, "statusBar");
    QVERIFY(bar);
    bar->setProperty("messageText", QString());
    QVERIFY(ScreenRig::click(page, "measurementPage_processAll"));
    QTRY_COMPARE_WITH_TIMEOUT(bar->property("messageText").toString(), QString("All processings done"), 240000);
    QTRY_VERIFY(statistics->property("enabled").toBool());
    for (const QVariant& kit : page->property("kits").toList())
        QCOMPARE(kit.toMap().value("state").toString(), QString("processed"));

    // The dashboard: a row per soldier with his own finite statistics.
    QVERIFY(ScreenRig::click(statistics));
    auto* statisticsPage = qobject_cast<QQuickItem*>(ScreenRig::waitFor(window, "solkaStatisticsPage"));
    QVERIFY(statisticsPage);
    QTRY_COMPARE(visibleItems(statisticsPage, "solkaDashboardRow").size(), kits);
    QSet<QString> rows;
    double activeSum = 0.0;
    for (QQuickItem* soldier : visibleItems(statisticsPage, "solkaDashboardRow")) {
        QStringList values;
        for (int column = 2; column <= 5; ++column) {
            const double value = number(cell(soldier, column));
            QVERIFY2(std::isfinite(value) && value >= 0.0, qPrintable(cell(soldier, 0) + ": " + cell(soldier, column)));
            values << cell(soldier, column);
        }
        // The resting energy expenditure in kJ per minute, rounded: a few.
        QVERIFY2(number(cell(soldier, 2)) >= 1.0, qPrintable(cell(soldier, 2)));
        activeSum += number(cell(soldier, 3));
        rows.insert(values.join(' '));
    }
    QVERIFY(activeSum > 0.0);
    QVERIFY2(rows.size() > 1, qPrintable("every soldier shows the same statistics: " + rows.values().join(", ")));
    QVERIFY(screenshot("dashboard"));

    // Right after the processing, the daily and heart-rate views show the soldier the chooser
    // shows, without one clicked first.
    QVERIFY(ScreenRig::click(statisticsPage, "solkaTabDaily"));
    QObject* chooser = ScreenRig::find(statisticsPage, "solkaKitChoice");
    QVERIFY(chooser);
    QTRY_VERIFY(chooser->property("currentIndex").toInt() >= 0);
    QCOMPARE(statisticsPage->property("kitId").toString(), chooser->property("currentValue").toString());
    QTRY_VERIFY(visibleItems(statisticsPage, "solkaDayColumn").size() >= 2);
    QVERIFY(visibleItems(statisticsPage, "noStatisticsText").isEmpty());
    QVERIFY(ScreenRig::click(statisticsPage, "solkaTabHeartRate"));
    QTRY_COMPARE(visibleItems(statisticsPage, "solkaZone").size(), 6);
    QVERIFY(visibleItems(statisticsPage, "noStatisticsText").isEmpty());
    QVERIFY(ScreenRig::click(statisticsPage, "solkaTabDashboard"));

    // The first soldier's details, then his days and his heart rate.
    QVERIFY(ScreenRig::click(visibleItems(statisticsPage, "solkaDashboardRow").first()));
    QVERIFY(ScreenRig::waitFor(statisticsPage, "soldierDetailsView"));
    QTRY_VERIFY(ScreenRig::text(statisticsPage, "soldierValue_maxHeartRate").endsWith(" bpm"));
    QVERIFY(screenshot("soldier"));
    QVERIFY(ScreenRig::click(statisticsPage, "solkaTabDaily"));
    QTRY_VERIFY(visibleItems(statisticsPage, "solkaDayColumn").size() >= 2);
    QVERIFY(visibleItems(statisticsPage, "noStatisticsText").isEmpty());
    QVERIFY(screenshot("daily"));
    QVERIFY(ScreenRig::click(statisticsPage, "solkaTabHeartRate"));
    QTRY_COMPARE(visibleItems(statisticsPage, "solkaZone").size(), 6);
    QSet<int> zoneCounts;
    int beats = 0;
    for (QQuickItem* zone : visibleItems(statisticsPage, "solkaZone")) {
        const QString text = zone->property("text").toString();
        bool ok = false;
        const int count = text.section(QLatin1String(": "), -1).toInt(&ok);
        QVERIFY2(ok && count >= 0, qPrintable(text));
        zoneCounts.insert(count);
        beats += count;
    }
    QVERIFY(beats > 0);
    QVERIFY2(zoneCounts.size() > 1, "every heart-rate zone holds the same count");
    QVERIFY(screenshot("heartrate"));

    // Back on the measurement's page: its export dialogue.
    QVERIFY(ScreenRig::click(statisticsPage, "backButton"));
    QTRY_VERIFY(!ScreenRig::find(window, "solkaStatisticsPage"));
    QVERIFY(ScreenRig::click(page, "measurementPage_export"));
    QObject* export_ = ScreenRig::waitFor(window, "solkaExportDialog");
    QVERIFY(export_);
    QTRY_VERIFY(export_->property("opened").toBool());
    QVERIFY(screenshot("export"));
    QVERIFY(QMetaObject::invokeMethod(export_, "close"));
    // The kits carry no air pressure, which the processing reports of its height steps: only the
    // screens' own warnings count here.
    const QStringList screens = warnings.problems().filter(QStringLiteral(".qml"));
    QVERIFY2(screens.isEmpty(), qPrintable(screens.join('\n')));
}

QTEST_MAIN(TestSolkaStatisticsRoad)
#include "tst_solkastatisticsroad_gui.moc"
