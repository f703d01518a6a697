#include "corescreens.h"
#include "fixturemeasurement.h"
#include "kit.h"
#include "kitmodel.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "solkakit.h"
#include "solkakitstatistics.h"
#include "testenv.h"
#include "track.h"

#include <QApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <cmath>
#include <time.h>

// The statistics dashboards of the SOLKA edition, in the whole program: a processed measurement
// with two kits, one of them with statistics, opened from its measurement page and shown in the
// dashboard, soldier details, daily and heart-rate views, each reached with the mouse, without a
// single QML warning.
class TestSolkaStatistics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void dashboardsShowTheStatistics();

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& text);
    static QStringList s_qmlProblems;
    static QtMessageHandler s_previous;

    bool writeMeasurement();

    TestEnv m_env;
    QQuickWindow* m_window = nullptr;
};

QStringList TestSolkaStatistics::s_qmlProblems;
QtMessageHandler TestSolkaStatistics::s_previous = nullptr;

namespace {

constexpr quint64 kMeasurementId = 0x50a1a;
constexpr quint64 kKitWithStatistics = 0x5a1;
constexpr quint64 kKitWithout = 0x5a2;
constexpr quint64 kHip = 0x41b0;
constexpr quint64 kOtherHip = 0x41b1;

QDateTime local(int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second));
}

QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    if (!root)
        return found;
    if (root->objectName() == name && root->isVisible())
        found.append(root);
    for (QQuickItem* child : root->childItems())
        found += itemsNamed(child, name);
    return found;
}

QQuickItem* itemNamed(QQuickItem* root, const QString& name)
{
    return itemsNamed(root, name).value(0);
}

QString textOf(QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
}

// The visible item below root showing that text (an entry of an open popup's list).
QQuickItem* itemWithText(QQuickItem* root, const QString& text)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->property("text").toString() == text && root->inherits("QQuickAbstractButton"))
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = itemWithText(child, text))
            return found;
    }
    return nullptr;
}

}

void TestSolkaStatistics::collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg
        && (qstrcmp(context.category, "qml") == 0 || text.contains(QLatin1String(".qml:"))))
        s_qmlProblems << text;
    s_previous(type, context, text);
}

void TestSolkaStatistics::initTestCase()
{
    QVERIFY(m_env.isValid());
    CoreScreens::prepareSettings(1);
    Helper::instance().setSetting("SOLKA/AutomaticMode", false);
    QVERIFY(writeMeasurement());
    s_previous = qInstallMessageHandler(collect);
}

void TestSolkaStatistics::cleanupTestCase()
{
    qInstallMessageHandler(s_previous);
}

// Three days from 27 March 2026 10:00 to 30 March 10:00 (local time, over the change to summer
// time); kit 5a1 on hip 41b0 with statistics, kit 5a2 on hip 41b1 without.
bool TestSolkaStatistics::writeMeasurement()
{
    Varnel::installHooks();
    FixtureMeasurement m(kMeasurementId, FixtureMeasurement::kSolkaType, local(27, 10), local(30, 10));
    m.measurement->setLabel(QStringLiteral("Field exercise"));
    const QList<QPair<quint64, quint64>> kits { { kKitWithStatistics, kHip }, { kKitWithout, kOtherHip } };
    const QStringList names { QStringLiteral("Soldier A"), QStringLiteral("Soldier B") };
    for (int i = 0; i < kits.size(); ++i) {
        SolkaKit kit(kits.at(i).first);
        kit.setKitAttribute(SolkaKit::ATTR_KIT_NAME, names.at(i));
        kit.setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, Helper::toHex(kits.at(i).second));
        kit.setKitAttribute(SolkaKit::ATTR_KIT_STATE, int(SolkaKit::STATE_PROCESSED));
        kit.setKitAttribute(SolkaKit::ATTR_REE, "1650");
        m.measurement->addDevice(kits.at(i).second);
        auto* copy = qobject_cast<SolkaKit*>(m.measurement->createKitForDevice(&kit));
        if (!copy)
            return false;
        // Processed by this program's processing: nothing is processed again.
        copy->storeProcessorVersion(1536);
    }
    // A heart rate every minute, its zone, and the hourly values the processing writes.
    QVector<quint32> numbers;
    QVector<double> rates;
    QVector<double> zones;
    for (quint32 n = 0; n < m.sampleAt(local(30, 10)); n += 60 * FixtureMeasurement::kSolkaRate) {
        const int minute = int(n / (60 * FixtureMeasurement::kSolkaRate));
        numbers.append(n);
        // Averages of the belt's beats: fractions of a beat.
        rates.append(std::round(75 + 22 * std::sin(minute / 47.0) + 14 * std::sin(minute / 7.0) + minute % 9) + 0.375);
        zones.append(minute % 6);
    }
    QMap<quint32, QList<double>> days;
    for (const QDateTime& end : { local(27, 23, 59, 59), local(28, 23, 59, 59), local(29, 23, 59, 59), local(30, 10) })
        days.insert(m.sampleAt(end), QVector<double>(34, 30.0 * (days.size() + 1)).toList());
    QList<double> distances;
    QList<double> ratios;
    for (int h = 1; h < 4 * 24; ++h) {
        distances.append(h % 24 >= 8 && h % 24 <= 18 ? 2000 + 100 * (h % 5) : 50);
        ratios.append(h % 24 >= 7 ? 0.9 : 0.3);
    }
    return m.addScalars(kHip, Track::DSP_SOLKA_HEARTRATE_AVG_2s, numbers, rates)
            && m.addScalars(kHip, Track::DSP_SOLKA_HR_ZONES, numbers, zones)
            && m.addVectors(kHip, Track::DSP_SOLKA_DAILY_STAT, days)
            && m.addHours(kHip, Track::DSP_SOLKA_DISTANCE_PER_HOUR, distances)
            && m.addHours(kHip, SolkaKitStatistics::kValidHeartRatePerHourTrack, ratios)
            && m.addHours(kHip, SolkaKitStatistics::kActivityRatioPerHourTrack, ratios)
            && m.addVectors(kHip, SolkaKitStatistics::kKitStatisticsTrack, { { 1, { 0.5, 0.75, 1.0 } } })
            && m.save();
}

void TestSolkaStatistics::dashboardsShowTheStatistics()
{
    CoreScreens core(1);
    m_window = core.window;
    QVERIFY(m_window);
    auto* measurements = core.object<MeasurementController>("measurementController");
    auto* kits = core.object<KitModel>("kitInMeasurementModel");
    QVERIFY(measurements && kits);
    s_qmlProblems.clear();
    measurements->reloadStorables();
    QQuickItem* root = m_window->contentItem();
    const auto click = [this](QQuickItem* item) {
        QVERIFY(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    };
    // A page pushed or popped takes no clicks while it slides.
    QObject* stack = ScreenRig::find(m_window, QStringLiteral("pageStack"));
    QVERIFY(stack);
    const auto settle = [stack] {
        QTRY_VERIFY(!stack->property("busy").toBool());
        QTest::qWait(50);
    };
    // Opens a choice with the mouse and clicks the entry of that text once its list has opened.
    const auto choose = [&click](QQuickItem* choice, const QString& entry) {
        QVERIFY(choice);
        QVERIFY(!entry.isEmpty());
        click(choice);
        auto* popup = choice->property("popup").value<QObject*>();
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        auto* list = popup->property("contentItem").value<QQuickItem*>();
        QQuickItem* item = nullptr;
        QTRY_VERIFY((item = itemWithText(list, entry)) != nullptr);
        click(item);
        QTRY_VERIFY(!popup->property("visible").toBool());
    };
    // Chooses the entry after the one the choice shows.
    const auto chooseNext = [&choose](QQuickItem* choice) {
        QVERIFY(choice);
        QString next;
        QVERIFY(QMetaObject::invokeMethod(choice, "textAt", Q_RETURN_ARG(QString, next),
                                          Q_ARG(int, choice->property("currentIndex").toInt() + 1)));
        choose(choice, next);
    };

    // From the measurement's row to its page, and on to the statistics.
    QTRY_VERIFY_WITH_TIMEOUT(itemNamed(root, "measurementRow_" + Helper::toHex(kMeasurementId)), 30000);
    click(itemNamed(root, "measurementRow_" + Helper::toHex(kMeasurementId)));
    QTRY_VERIFY(itemNamed(root, "measurementPage_statistics")
                && itemNamed(root, "measurementPage_statistics")->property("enabled").toBool());
    settle();
    click(itemNamed(root, "measurementPage_statistics"));
    QTRY_VERIFY(itemNamed(root, "solkaStatisticsPage"));
    settle();
    QQuickItem* page = itemNamed(root, "solkaStatisticsPage");

    // Dashboard: a row per kit, the kit statistics of the one that has them.
    QTRY_COMPARE(itemsNamed(page, "solkaDashboardRow").size(), 2);
    QQuickItem* rowWith = nullptr;
    QQuickItem* rowWithout = nullptr;
    for (QQuickItem* row : itemsNamed(page, "solkaDashboardRow")) {
        (textOf(itemNamed(row, "solkaDashboardCell0")) == "Soldier A" ? rowWith : rowWithout) = row;
    }
    QVERIFY(rowWith && rowWithout);
    QCOMPARE(textOf(itemNamed(rowWith, "solkaDashboardCell3")), QStringLiteral("0.50"));
    QCOMPARE(textOf(itemNamed(rowWith, "solkaDashboardCell4")), QStringLiteral("0.75"));
    QCOMPARE(textOf(itemNamed(rowWith, "solkaDashboardCell5")), QStringLiteral("1.00"));
    for (const char* cell : { "solkaDashboardCell3", "solkaDashboardCell4", "solkaDashboardCell5" })
        QCOMPARE(textOf(itemNamed(rowWithout, cell)), QStringLiteral("-"));
    QCOMPARE(textOf(itemNamed(rowWith, "solkaDashboardCell2")), QStringLiteral("1650"));

    // Soldier details: the age from the default; an own age of 30 lowers the maximum heart rate.
    click(rowWith);
    QTRY_VERIFY(itemNamed(page, "soldierDetailsView"));
    QTRY_COMPARE(textOf(itemNamed(page, "soldierValue_age")), QStringLiteral("20 years"));
    QCOMPARE(textOf(itemNamed(page, "soldierSource_age")), QStringLiteral("default"));
    QCOMPARE(textOf(itemNamed(page, "soldierValue_maxHeartRate")), QStringLiteral("200 bpm"));
    click(itemNamed(page, "soldierEdit_age"));
    QTest::keyClick(m_window, Qt::Key_3);
    QTest::keyClick(m_window, Qt::Key_0);
    QTest::keyClick(m_window, Qt::Key_Return);
    QTRY_COMPARE(textOf(itemNamed(page, "soldierValue_age")), QStringLiteral("30 years"));
    QCOMPARE(textOf(itemNamed(page, "soldierSource_age")), QStringLiteral("user"));
    QCOMPARE(textOf(itemNamed(page, "soldierValue_maxHeartRate")), QStringLiteral("190 bpm"));
    QCOMPARE(textOf(itemNamed(page, "soldierSource_maxHeartRate")), QStringLiteral("default"));
    QCOMPARE(kits->getKitAttributeQML(Helper::toHex(kKitWithStatistics), SolkaKit::ATTR_AGE), QStringLiteral("30"));
    choose(itemNamed(page, "soldierGender"), QStringLiteral("female"));
    QTRY_COMPARE(kits->getKitAttributeQML(Helper::toHex(kKitWithStatistics), SolkaKit::ATTR_GENDER),
                 QStringLiteral("female"));
    // An emptied own value gives the default back.
    click(itemNamed(page, "soldierEdit_weight"));
    QTest::keyClick(m_window, Qt::Key_8);
    QTest::keyClick(m_window, Qt::Key_2);
    QTest::keyClick(m_window, Qt::Key_Return);
    QTRY_COMPARE(textOf(itemNamed(page, "soldierValue_weight")), QStringLiteral("82 kg"));
    QTest::keyClick(m_window, Qt::Key_Backspace);
    QTest::keyClick(m_window, Qt::Key_Backspace);
    QTest::keyClick(m_window, Qt::Key_Return);
    QTRY_COMPARE(textOf(itemNamed(page, "soldierValue_weight")), QStringLiteral("75 kg"));
    QCOMPARE(textOf(itemNamed(page, "soldierSource_weight")), QStringLiteral("default"));

    // Daily view: a column per day, 27 to 30 March.
    click(itemNamed(page, "solkaTabDaily"));
    QTRY_COMPARE(itemsNamed(page, "solkaDayColumn").size(), 4);
    const QString format = VarnelHelper::instance().getDateFormat();
    QStringList dates;
    for (QQuickItem* column : itemsNamed(page, "solkaDayColumn"))
        dates.append(textOf(column));
    QCOMPARE(dates, QStringList({ QDate(2026, 3, 27).toString(format), QDate(2026, 3, 28).toString(format),
                                  QDate(2026, 3, 29).toString(format), QDate(2026, 3, 30).toString(format) }));
    QCOMPARE(itemsNamed(itemNamed(page, "solkaDistanceBars"), "statisticsBar").size(), 24);
    // The total of the days' average PAEE of a class is their mean over the class's minutes of
    // each day (30, 60, 90 and 120 minutes at as many kJ/min): 90, not their sum of 300. The
    // minutes and the PAEE sums stay sums.
    QQuickItem* daily = itemNamed(page, "solkaDailyView");
    const QVariantList cells = daily->property("cells").toList();
    const int columns = 4 + 2;
    QMap<QString, QString> totals;
    for (int row = 1; (row + 1) * columns <= cells.size(); ++row) {
        const QString header = cells.at(row * columns).toMap().value("text").toString();
        const QString kind = header.section(QLatin1Char(' '), 0, 1);
        if (!totals.contains(kind))
            totals.insert(kind, cells.at(row * columns + columns - 1).toMap().value("text").toString());
    }
    QCOMPARE(totals.value("PAEE avg"), QStringLiteral("90"));
    QCOMPARE(totals.value("PAEE sum"), QStringLiteral("300"));
    // Heart rates in whole beats a minute, each day's and the whole time's.
    int heartRates = 0;
    for (int row = 1; (row + 1) * columns <= cells.size(); ++row) {
        if (!cells.at(row * columns).toMap().value("text").toString().startsWith("Heart rate"))
            continue;
        for (int c = 1; c < columns; ++c) {
            const QString text = cells.at(row * columns + c).toMap().value("text").toString();
            QVERIFY2(QRegularExpression("^\\d+$").match(text).hasMatch(), qPrintable(text));
            ++heartRates;
        }
    }
    QCOMPARE(heartRates, 2 * (columns - 1));
    // The bars have their scale: zero and the top in the chart's unit.
    QQuickItem* distances = itemNamed(page, "solkaDistanceBars");
    QCOMPARE(textOf(itemNamed(distances, "statisticsBars_zero")), QStringLiteral("0 m"));
    QVERIFY(QRegularExpression("^[1-9]\\d* m$").match(textOf(itemNamed(distances, "statisticsBars_top"))).hasMatch());
    // The first hour of the average day adds up its four days; of the first day it is its own.
    const auto firstHour = [daily] {
        return daily->property("hours").toMap().value("distances").toMap().value("0").toDouble();
    };
    QCOMPARE(firstHour(), 200.0);
    chooseNext(itemNamed(page, "solkaDayChoice"));
    QTRY_COMPARE(firstHour(), 50.0);

    // Heart-rate view: 33 bins and the six zones.
    click(itemNamed(page, "solkaTabHeartRate"));
    QTRY_COMPARE(itemsNamed(itemNamed(page, "solkaHeartRateBars"), "statisticsBar").size(), 33);
    QCOMPARE(itemsNamed(page, "solkaZone").size(), 6);
    QCOMPARE(textOf(itemsNamed(page, "solkaZone").value(2)), QStringLiteral("Light: 710"));
    // 27 March from 10:00 on: 14 hours of one heart rate a minute.
    chooseNext(itemNamed(page, "solkaRangeChoice"));
    QTRY_COMPARE(textOf(itemsNamed(page, "solkaZone").value(2)), QStringLiteral("Light: 140"));

    // The kit without statistics, chosen on the dashboard, has none to show.
    click(itemNamed(page, "solkaTabDashboard"));
    QTRY_VERIFY(itemNamed(page, "solkaDashboardRow"));
    for (QQuickItem* row : itemsNamed(page, "solkaDashboardRow")) {
        if (textOf(itemNamed(row, "solkaDashboardCell0")) == "Soldier B")
            click(row);
    }
    QTRY_VERIFY(itemNamed(page, "soldierDetailsView"));
    click(itemNamed(page, "solkaTabHeartRate"));
    QTRY_VERIFY(itemNamed(itemNamed(page, "solkaHeartRateView"), "noStatisticsText"));
    QVERIFY(itemsNamed(page, "solkaZone").isEmpty());
    click(itemNamed(page, "solkaTabDaily"));
    QTRY_VERIFY(itemNamed(itemNamed(page, "solkaDailyView"), "noStatisticsText"));
    QVERIFY(itemsNamed(page, "solkaDayColumn").isEmpty());

    // Back to the measurement page.
    click(itemNamed(page, "backButton"));
    QTRY_VERIFY(!itemNamed(root, "solkaStatisticsPage"));
    QVERIFY(itemNamed(root, "measurementPage_statistics"));
    QVERIFY2(s_qmlProblems.isEmpty(), qPrintable(s_qmlProblems.join('\n')));
}

int main(int argc, char** argv)
{
    // Day keys follow local time: a fixed rule, so that no zone database is needed.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    // As the program's main registers it: the measurement page reads kits through it.
    qRegisterMetaType<Kit*>("Kit*");
    TestSolkaStatistics test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_solkastatistics_gui.moc"
