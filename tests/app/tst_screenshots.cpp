#include "screenrig.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

// The screenshots in docs/ and the README go together: every picture the README shows is there,
// every picture there is shown in the README with a caption, and none is blank (a grab of a window
// not yet drawn has a handful of colours).
class TestScreenshots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readmeAndDocsMatch();
    void noScreenshotIsBlank();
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

// Pictures the README shows, by file name, with their captions.
QMap<QString, QString> picturesInReadme()
{
    QFile readme(QStringLiteral(VARNEL_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    static const QRegularExpression image(QStringLiteral("!\\[([^\\]]*)\\]\\(docs/([^)]+\\.png)\\)"));
    QMap<QString, QString> pictures;
    auto it = image.globalMatch(QString::fromUtf8(readme.readAll()));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        pictures.insert(match.captured(2), match.captured(1));
    }
    return pictures;
}

}

void TestScreenshots::readmeAndDocsMatch()
{
    const QSet<QString> inDocs = picturesInDocs();
    const QMap<QString, QString> inReadme = picturesInReadme();
    QVERIFY(!inDocs.isEmpty());
    for (auto it = inReadme.constBegin(); it != inReadme.constEnd(); ++it) {
        QVERIFY2(inDocs.contains(it.key()), qPrintable("README shows a missing picture: " + it.key()));
        QVERIFY2(it.value().trimmed().size() > 10, qPrintable("No caption for " + it.key()));
    }
    for (const QString& name : inDocs)
        QVERIFY2(inReadme.contains(name), qPrintable("docs/" + name + " is not in the README"));
}

void TestScreenshots::noScreenshotIsBlank()
{
    for (const QString& name : picturesInDocs()) {
        const QImage image(docs().filePath(name));
        QVERIFY2(!image.isNull(), qPrintable(name));
        QVERIFY2(ScreenRig::colourCount(image) >= ScreenRig::MinScreenshotColours, qPrintable(name));
    }
}

QTEST_GUILESS_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
