#pragma once
// Watches the screen from outside the program, as a user sees it: a child process of the benchmark
// (the same program, started with kWatcherFlag) grabs a rectangle of the X screen again and again
// and notes the first grab that shows the lines of a chart (enough pixels of its line colours) and,
// when told its final look, its final axes, labels and legend, on the clock both processes share
// (CLOCK_MONOTONIC). The benchmark notes the moment of its click on the same clock.
#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QTextStream>

#include <cstdio>
#include <ctime>

namespace ScreenWatchClock {
inline qint64 nowNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}
} // namespace ScreenWatchClock

class ScreenWatch
{
public:
    static constexpr const char* kWatcherFlag = "--screen-watcher";
    // Pixels a line colour a grab needs to count as showing the lines.
    static constexpr int kPixelsAColour = 120;
    // Pixels outside the plot area a grab may have other than the final look.
    static constexpr int kPixelsOff = 40;

    ScreenWatch()
    {
        m_child.setProgram(QCoreApplication::applicationFilePath());
        m_child.setArguments({ QString::fromLatin1(kWatcherFlag) });
        m_child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_child.start();
        m_started = m_child.waitForStarted(30000);
    }
    ~ScreenWatch()
    {
        m_child.closeWriteChannel();
        if (!m_child.waitForFinished(5000))
            m_child.kill();
        m_child.waitForFinished(5000);
    }
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    bool isRunning() const { return m_started && m_child.state() == QProcess::Running; }

    // Starts watching `area` of the screen for the colours; true once the watcher has made its first
    // grab, which must not show them yet (the screen may still show the lines of a run before: asked
    // again for up to 30 s). With the final `look` of the area (an image file of a grab) only a grab
    // whose pixels outside `plot` (the plot area, within the area) are those of the final look
    // counts: the lines under their final axes, labels and legend.
    bool arm(const QRect& area, const QList<QColor>& colours, const QString& look = QString(), const QRect& plot = QRect())
    {
        QStringList words { QString::number(area.x()), QString::number(area.y()), QString::number(area.width()),
                            QString::number(area.height()) };
        for (const QColor& c : colours)
            words << c.name();
        if (!look.isEmpty())
            words << QStringLiteral("final=%1,%2,%3,%4,%5").arg(plot.x()).arg(plot.y()).arg(plot.width())
                                                          .arg(plot.height()).arg(look);
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_child.write((words.join(' ') + '\n').toLatin1());
            const QString answer = line(30000);
            if (answer != QLatin1String("shown"))
                return answer == QLatin1String("ready");
            QTest::qWait(300);
        }
        return false;
    }

    // A grab of the area of the screen as the watcher sees it.
    static QImage grab(const QRect& area)
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage()
                              .convertToFormat(QImage::Format_RGB32)
                      : QImage();
    }

    // The moment of the first grab that showed the lines, in CLOCK_MONOTONIC nanoseconds; -1 when
    // none did within the limit.
    qint64 seen(int ms)
    {
        const QString answer = line(ms);
        if (!answer.startsWith(QLatin1String("seen ")))
            return -1;
        return answer.mid(5).toLongLong();
    }

    // The watcher's side: reads an order a line, answers "ready" after the first grab (or "shown"
    // when it shows the lines already), then "seen <ns>" or "timeout" after 60 s.
    static int runWatcher(int argc, char** argv)
    {
        QGuiApplication app(argc, argv);
        QTextStream in(stdin);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return 1;
        QString order;
        while (in.readLineInto(&order)) {
            const QStringList words = order.split(' ', Qt::SkipEmptyParts);
            if (words.size() < 5)
                continue;
            const QRect area(words[0].toInt(), words[1].toInt(), words[2].toInt(), words[3].toInt());
            QList<QColor> colours;
            QImage look;
            QRect plot;
            for (int i = 4; i < words.size(); ++i) {
                if (words[i].startsWith(QLatin1String("final="))) {
                    const QStringList parts = words[i].mid(6).split(',');
                    plot = QRect(parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt(),
                                 parts.value(3).toInt());
                    look = QImage(parts.mid(4).join(',')).convertToFormat(QImage::Format_RGB32);
                } else {
                    colours << QColor(words[i]);
                }
            }
            bool first = true;
            const qint64 until = ScreenWatchClock::nowNs() + 60'000'000'000LL;
            for (;;) {
                const QImage grab = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
                const qint64 at = ScreenWatchClock::nowNs();
                const bool lines = showsLines(grab, colours) && (look.isNull() || looksFinal(grab, look, plot));
                if (first) {
                    std::printf(lines ? "shown\n" : "ready\n");
                    std::fflush(stdout);
                    first = false;
                    if (lines)
                        break;
                } else if (lines) {
                    std::printf("seen %lld\n", static_cast<long long>(at));
                    std::fflush(stdout);
                    break;
                }
                if (at > until) {
                    std::printf("timeout\n");
                    std::fflush(stdout);
                    break;
                }
            }
        }
        return 0;
    }

private:
    static bool showsLines(const QImage& image, const QList<QColor>& colours)
    {
        QVector<int> counts(colours.size(), 0);
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) {
                for (int i = 0; i < colours.size(); ++i) {
                    const QColor& c = colours.at(i);
                    if (qAbs(qRed(row[x]) - c.red()) + qAbs(qGreen(row[x]) - c.green()) + qAbs(qBlue(row[x]) - c.blue()) <= 12)
                        ++counts[i];
                }
            }
        }
        // Lines that fill a band may hide each other: enough of them all together, and of one.
        int all = 0;
        int most = 0;
        for (int count : counts) {
            all += count;
            most = qMax(most, count);
        }
        return most >= kPixelsAColour && all >= kPixelsAColour * colours.size();
    }

    // Whether the grab's pixels outside the plot area are those of the final look (a few may differ:
    // a busy mark fading out).
    static bool looksFinal(const QImage& image, const QImage& look, const QRect& plot)
    {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        if (rgb.size() != look.size())
            return false;
        int off = 0;
        for (int y = 0; y < rgb.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            const QRgb* want = reinterpret_cast<const QRgb*>(look.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) {
                if (plot.contains(x, y))
                    continue;
                off += qAbs(qRed(row[x]) - qRed(want[x])) + qAbs(qGreen(row[x]) - qGreen(want[x]))
                               + qAbs(qBlue(row[x]) - qBlue(want[x]))
                       > 60;
            }
        }
        return off <= kPixelsOff;
    }

    // The watcher's next answer, the benchmark's events served meanwhile.
    QString line(int ms)
    {
        (void)QTest::qWaitFor([this] { return m_child.canReadLine() || m_child.state() != QProcess::Running; }, ms);
        if (!m_child.canReadLine())
            return QString();
        return QString::fromLatin1(m_child.readLine()).trimmed();
    }

    QProcess m_child;
    bool m_started = false;
};
