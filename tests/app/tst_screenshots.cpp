#include "screenrig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

// The screenshots in docs/ and the pages that show them go together: every picture the README or a
// page in docs/ shows is there, every picture there is shown on one of them with a caption, and none
// is blank (a grab of a window not yet drawn has a handful of colours).
class TestScreenshots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pagesAndPicturesMatch();
    void noScreenshotIsBlank();
    void localLinksResolve();
};

namespace {

QDir docs()
{
    return QDir(QStringLiteral(VARNEL_SOURCE_DIR "/docs"));
}

QSet<QString> picturesInDocs()
{
    const QStringList names = docs().entryList({ QStringLiteral("*.png") }, QDir::Files);
    return QSet<QString>(names.begin(), names.end());
}

// Pictures a page shows, by file name, with their captions: the README names them under docs/, the
// pages in docs/ beside themselves.
void addPictures(const QString& path, const QString& folder, QMap<QString, QString>* pictures)
{
    QFile page(path);
    if (!page.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QRegularExpression image(QStringLiteral("!\\[([^\\]]*)\\]\\(")
                                   + QRegularExpression::escape(folder)
                                   + QStringLiteral("([^)/]+\\.png)\\)"));
    auto it = image.globalMatch(QString::fromUtf8(page.readAll()));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        pictures->insert(match.captured(2), match.captured(1));
    }
}

QMap<QString, QString> picturesOnPages()
{
    QMap<QString, QString> pictures;
    addPictures(QStringLiteral(VARNEL_SOURCE_DIR "/README.md"), QStringLiteral("docs/"), &pictures);
    for (const QString& name : docs().entryList({ QStringLiteral("*.md") }, QDir::Files))
        addPictures(docs().filePath(name), QString(), &pictures);
    return pictures;
}

}

void TestScreenshots::pagesAndPicturesMatch()
{
    const QSet<QString> inDocs = picturesInDocs();
    const QMap<QString, QString> onPages = picturesOnPages();
    QVERIFY(!inDocs.isEmpty());
    for (auto it = onPages.constBegin(); it != onPages.constEnd(); ++it) {
        QVERIFY2(inDocs.contains(it.key()), qPrintable("A page shows a missing picture: " + it.key()));
        QVERIFY2(it.value().trimmed().size() > 10, qPrintable("No caption for " + it.key()));
    }
    for (const QString& name : inDocs)
        QVERIFY2(onPages.contains(name), qPrintable("docs/" + name + " is shown on no page"));
}

void TestScreenshots::noScreenshotIsBlank()
{
    for (const QString& name : picturesInDocs()) {
        const QImage image(docs().filePath(name));
        QVERIFY2(!image.isNull(), qPrintable(name));
        QVERIFY2(ScreenRig::colourCount(image) >= ScreenRig::MinScreenshotColours, qPrintable(name));
    }
}

// Every link of the README and the pages in docs/ to a file of this tree names one that exists.
void TestScreenshots::localLinksResolve()
{
    QStringList pages { QStringLiteral(VARNEL_SOURCE_DIR "/README.md") };
    for (const QString& name : docs().entryList({ QStringLiteral("*.md") }, QDir::Files))
        pages << docs().filePath(name);
    static const QRegularExpression link(QStringLiteral("\\]\\(([^)#:]+)(#[^)]*)?\\)"));
    int links = 0;
    for (const QString& path : pages) {
        QFile page(path);
        QVERIFY2(page.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(path));
        const QDir folder = QFileInfo(path).dir();
        auto it = link.globalMatch(QString::fromUtf8(page.readAll()));
        while (it.hasNext()) {
            const QString target = it.next().captured(1);
            QVERIFY2(QFileInfo::exists(folder.filePath(target)),
                     qPrintable(QFileInfo(path).fileName() + " links to a missing " + target));
            ++links;
        }
    }
    QVERIFY(links > pages.size());
}

QTEST_GUILESS_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
