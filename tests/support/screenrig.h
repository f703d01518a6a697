#pragma once
// What the screen tests share: the window's items found by objectName (pages, dialogues and their
// popups included), clicks as the controls emit them, a guard that fails on any QML warning, and
// the screenshots saved when VARNEL_SCREENSHOT_DIR is set. Header-only: only tests that link the
// application include it.
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <algorithm>
#include <QtTest>

namespace ScreenRig {

// The first object of that objectName below the window: its items, their QObject children
// (popups, repeaters' rows) and the window's own children.
inline QObject* find(QObject* root, const QString& name, QSet<QObject*>& seen)
{
    if (!root || seen.contains(root))
        return nullptr;
    seen.insert(root);
    if (root->objectName() == name)
        return root;
    QObjectList next = root->children();
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        for (QQuickItem* child : item->childItems())
            next.append(child);
    }
    if (auto* window = qobject_cast<QQuickWindow*>(root))
        next.prepend(window->contentItem());
    for (QObject* child : qAsConst(next)) {
        if (QObject* found = find(child, name, seen))
            return found;
    }
    return nullptr;
}

inline QObject* find(QObject* root, const QString& name)
{
    QSet<QObject*> seen;
    return find(root, name, seen);
}

// Waits up to the timeout for the object to exist.
inline QObject* waitFor(QObject* root, const QString& name, int timeoutMs = 10000)
{
    QObject* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = find(root, name)) != nullptr; }, timeoutMs);
    return found;
}

// As a press on the control: its clicked signal; a checkable control (switch, box) is toggled and
// reports toggled instead.
inline bool click(QObject* control)
{
    if (!control || !control->property("enabled").toBool())
        return false;
    if (control->property("checkable").toBool()) {
        control->setProperty("checked", !control->property("checked").toBool());
        return QMetaObject::invokeMethod(control, "toggled");
    }
    return QMetaObject::invokeMethod(control, "clicked");
}

inline bool click(QObject* root, const QString& name)
{
    return click(find(root, name));
}

// The text property of the named object; empty when there is none.
inline QString text(QObject* root, const QString& name)
{
    QObject* item = find(root, name);
    return item ? item->property("text").toString() : QString();
}

// Index of a choice's entry with that value (a ComboBox with a value role), -1 when not offered.
inline int indexOfValue(QObject* choice, const QString& value)
{
    int index = -1;
    if (choice)
        QMetaObject::invokeMethod(choice, "indexOfValue", Q_RETURN_ARG(int, index), Q_ARG(QVariant, value));
    return index;
}

inline QQuickWindow* mainWindow(QQmlApplicationEngine* engine)
{
    return engine ? qobject_cast<QQuickWindow*>(engine->rootObjects().value(0)) : nullptr;
}

// Waits until the main window is on screen with its panels: its first frame (the busy mark alone)
// drawn, and the bars and panels shown.
inline bool waitStarted(QQuickWindow* window, int timeoutMs = 30000)
{
    return window && QTest::qWaitForWindowExposed(window, timeoutMs)
            && QTest::qWaitFor([window] { return window->property("started").toBool(); }, timeoutMs);
}

// Pushes a page (a file of qml/Components) with its properties on the window's page stack.
inline QObject* openPage(QQuickWindow* window, const QString& file, const QVariantMap& properties = {})
{
    QVariant page;
    QMetaObject::invokeMethod(window, "openPage", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, file),
                              Q_ARG(QVariant, properties));
    return page.value<QObject*>();
}

inline QObject* openDialog(QQuickWindow* window, const QString& file, const QVariantMap& properties = {})
{
    QVariant dialog;
    QMetaObject::invokeMethod(window, "openDialog", Q_RETURN_ARG(QVariant, dialog), Q_ARG(QVariant, file),
                              Q_ARG(QVariant, properties));
    return dialog.value<QObject*>();
}

// A dialogue opened as openDialog does, once its opening has ended; null when it has not within the
// timeout.
inline QObject* openedDialog(QQuickWindow* window, const QString& file, const QVariantMap& properties = {},
                             int timeoutMs = 10000)
{
    QObject* dialog = openDialog(window, file, properties);
    if (dialog && !QTest::qWaitFor([dialog] { return dialog->property("opened").toBool(); }, timeoutMs))
        return nullptr;
    return dialog;
}

// Back to the home page.
inline void popAll(QQuickWindow* window)
{
    QMetaObject::invokeMethod(window, "goHome");
}

// Counts the distinct colours of a grab (sampled on a grid): a blank or failed grab has a handful.
inline int colourCount(const QImage& image)
{
    QSet<QRgb> colours;
    const int step = qMax(1, qMin(image.width(), image.height()) / 200);
    for (int y = 0; y < image.height(); y += step)
        for (int x = 0; x < image.width(); x += step)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

// A grab with fewer colours than this is taken as blank.
constexpr int MinScreenshotColours = 16;

// The home folder a picture shows in place of the test's temporary one, as a user's would read.
inline const QString& pictureHome()
{
    static const QString home = QStringLiteral("/home/demo");
    return home;
}

// The window as the docs show it: the texts that name a folder (the tool bar's storage path, the
// export's folder) under pictureHome() instead of the test's temporary home; null when the grab is
// blank.
inline QImage grabForPicture(QQuickWindow* window)
{
    const QString home = QDir::cleanPath(qEnvironmentVariable("HOME"));
    QList<QPair<QObject*, QString>> replaced;
    for (const char* name : { "toolbar_storage", "exportDialog_folder", "exportDoneDialog_folder" }) {
        QObject* label = find(window, QString::fromLatin1(name));
        const QString shown = label ? label->property("text").toString() : QString();
        if (home.isEmpty() || home == QLatin1String("/") || !shown.contains(home))
            continue;
        replaced.append({ label, shown });
        label->setProperty("text", QString(shown).replace(home, pictureHome()));
    }
    if (!replaced.isEmpty())
        QTest::qWait(100);
    const QImage image = window->grabWindow();
    for (const auto& label : qAsConst(replaced))
        label.first->setProperty("text", label.second);
    if (colourCount(image) < MinScreenshotColours)
        return QImage();
    return image;
}

inline QString picturePath(const QString& folder, const QString& edition, const QString& screen)
{
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("screenshot-%1-%2.png").arg(edition.toLower(), screen));
}

// With VARNEL_SCREENSHOT_DIR set: saves the window as screenshot-<edition>-<screen>.png there, after
// letting texts arrive; true when not asked for, or saved and not blank.
inline bool screenshot(QQuickWindow* window, const QString& edition, const QString& screen)
{
    const QString folder = qEnvironmentVariable("VARNEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return true;
    QTest::qWait(600);
    const QImage image = grabForPicture(window);
    if (image.isNull()) {
        qWarning() << "Blank screenshot of" << edition << screen;
        return false;
    }
    return image.save(picturePath(folder, edition, screen));
}

// Text lines with the tab-separated fields of the table (the lines with the most fields) in
// columns, each as wide as its widest field; the other lines' fields two spaces apart after a first
// field of 16.
inline QStringList alignedColumns(const QStringList& lines)
{
    int columns = 0;
    for (const QString& line : lines)
        columns = qMax(columns, line.count(QLatin1Char('\t')) + 1);
    QVector<int> widths(columns, 0);
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == columns && columns > 2)
            for (int i = 0; i < fields.size(); ++i)
                widths[i] = qMax(widths.at(i), fields.at(i).size());
    }
    QStringList aligned;
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        const bool table = fields.size() == columns && columns > 2;
        QString row;
        for (int i = 0; i < fields.size(); ++i) {
            const int width = table ? widths.at(i) + 2 : (i == 0 ? 16 : fields.at(i).size() + 2);
            row += i + 1 < fields.size() ? fields.at(i).leftJustified(width) : fields.at(i);
        }
        aligned << row;
    }
    return aligned;
}

// As screenshot, with a file's first lines beside the window (its name above them), the fields of
// a tab-separated file in columns.
inline bool screenshotBeside(QQuickWindow* window, const QString& edition, const QString& screen,
                             const QString& fileName, const QStringList& fileLines)
{
    const QString folder = qEnvironmentVariable("VARNEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return true;
    QTest::qWait(600);
    const QImage shot = grabForPicture(window);
    if (shot.isNull())
        return false;
    const QStringList lines = alignedColumns(fileLines);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    const int margin = 12;
    const int lineHeight = metrics.lineSpacing();
    const int titleHeight = lineHeight + 2 * margin;
    int textWidth = metrics.horizontalAdvance(fileName);
    for (const QString& line : lines)
        textWidth = qMax(textWidth, metrics.horizontalAdvance(line));
    const int panelWidth = qMin(textWidth + 2 * margin, 900);
    QImage image(shot.width() + panelWidth, shot.height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, shot);
    painter.fillRect(shot.width(), 0, panelWidth, titleHeight, QColor(0x44, 0x44, 0x44));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(shot.width() + margin, margin + metrics.ascent(), fileName);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    int y = titleHeight + margin + metrics.ascent();
    for (const QString& line : lines) {
        if (y > image.height() - margin)
            break;
        painter.drawText(shot.width() + margin, y, line);
        y += lineHeight;
    }
    painter.setPen(QColor(0xbb, 0xbb, 0xbb));
    painter.drawLine(shot.width(), 0, shot.width(), image.height());
    painter.end();
    return image.save(picturePath(folder, edition, screen));
}

// Collects every QML warning and error (anything above debug and info) while it lives, from any
// thread: the program's workers warn beside the screens.
class WarningGuard
{
public:
    WarningGuard()
    {
        clear();
        s_previous = qInstallMessageHandler(collect);
    }
    ~WarningGuard() { qInstallMessageHandler(s_previous); }
    QStringList problems() const
    {
        QMutexLocker locker(&s_mutex);
        return s_problems;
    }
    QString text() const { return problems().join(QLatin1Char('\n')); }
    bool isClean() const { return problems().isEmpty(); }
    // The problems but the system's lines about Bluetooth, which a machine (or a network namespace)
    // without it gives when the program looks for belts: no fault of the program.
    QStringList problemsBesideBluetooth() const
    {
        QStringList lines = problems();
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QString& line) {
                                       return line.contains(QLatin1String("Bluez"))
                                           || line.contains(QLatin1String("Bluetooth"))
                                           || line.contains(QLatin1String("HCI socket"));
                                   }),
                    lines.end());
        return lines;
    }
    void clear()
    {
        QMutexLocker locker(&s_mutex);
        s_problems.clear();
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            QMutexLocker locker(&s_mutex);
            s_problems << text;
        }
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_problems;
    static inline QtMessageHandler s_previous = nullptr;
};

}
