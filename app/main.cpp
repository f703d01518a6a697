#include "buildinfo.h"
#include "kit.h"
#include "logginghelper.h"
#include "measurement.h"
#include "plotterbackendparameters.h"
#include "qmlresources.h"
#include "settingsdefaults.h"
#include "testcatalogue.h"
#include "testcontroller.h"
#include "track.h"
#include "trackchunk.h"
#include "varnel.h"
#include "varnelhelper.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QHostAddress>
#include <QIcon>
#include <QLocale>
#include <QMap>
#include <QStringList>
#include <QTextStream>
#include <QTranslator>
#include <QVector>
#include <QtDebug>

namespace {
const QString kOrganisation = QStringLiteral("Varnel");
const QString kIconPath = QStringLiteral(":/qml/Varnel.ico");

void registerMetaTypes()
{
    qRegisterMetaType<TrackChunk*>("TrackChunk*");
    qRegisterMetaType<QHostAddress>("QHostAddress");
    qRegisterMetaType<Measurement>("Measurement");
    // A kit is an object, never copied: queued signals carry it by pointer.
    qRegisterMetaType<Kit*>("Kit*");
    qRegisterMetaType<PlotterBackendParameters>("PlotterBackendParameters");
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    qRegisterMetaType<Track*>("Track*");
    qRegisterMetaType<QVector<double>>("QVector<double>");
}

// Help and version are answered before the GUI application exists: they print and end the
// program, and must do so where no display can be reached. A command line that does not parse here
// may hold the GUI's own options: the application's parse judges it.
void answerWithoutWindows(int argc, char* argv[], QCommandLineParser& parser, const VarnelHelper& helper)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (!parser.parse(arguments)
        || (!parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("help-all"))
            && !parser.isSet(QStringLiteral("version"))))
        return;
    QCoreApplication core(argc, argv);
    // The settings may not name the edition yet: the name is the built edition's.
    QCoreApplication::setApplicationName(Helper::editionTitle(VARNEL_EDITION_VALUE));
    QCoreApplication::setApplicationVersion(helper.buildDateHostSoftware());
    // Prints the answer and exits.
    parser.process(core);
}
}

int main(int argc, char* argv[])
{
    qDebug() << "Varnel Application started.";

    // Settings are read before the application object exists, so both helpers get their scope first.
    VarnelHelper& helper = VarnelHelper::instance();
    helper.setSettingsScope(kOrganisation, kOrganisation);
    Helper::instance().setSettingsScope(kOrganisation, kOrganisation);
    QCoreApplication::setOrganizationName(kOrganisation);
    QCoreApplication::setOrganizationDomain(QStringLiteral("varnel.example"));
    if (helper.getSetting(QStringLiteral("Gui/GuiVirtualKeyboard")).toBool())
        qputenv("QT_IM_MODULE", QByteArrayLiteral("qtvirtualkeyboard"));
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    QCommandLineOption testListOption(QStringLiteral("testlist"),
                                      QStringLiteral("List of testcases to execute (numbers, comma-separated; "
                                                     "see the built-in test cases above)"),
                                      QStringLiteral("test"));
    QCommandLineOption exitAfterTestOption(QStringLiteral("exit-after-test"),
                                           QStringLiteral("Application stops after tests are run."));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Built-in test cases for --testlist (each case's result and the "
                                                    "overall result are printed on standard output):\n")
                                     + TestCatalogue::helpText());
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(testListOption);
    parser.addOption(exitAfterTestOption);
    answerWithoutWindows(argc, argv, parser, helper);

    QApplication app(argc, argv);
    ensureQmlResources();
    registerMetaTypes();

    // The edition's forced values first, so that they win over the defaults on a fresh file.
    SettingsDefaults::applyEditionSettings(helper, QStringLiteral(VARNEL_EDITION_NAME));
    SettingsDefaults::setDefaultSettings(helper, helper.getAppCodeName());

    LoggingHelper::instance().openLogFiles();
    qInstallMessageHandler(forwardLogMessage);

    QCoreApplication::setApplicationName(helper.nameHostSoftware());
    QCoreApplication::setApplicationVersion(helper.buildDateHostSoftware());

    QFile iconFile(kIconPath);
    qDebug().noquote() << QStringLiteral("Set App icon:") + kIconPath;
    qDebug().noquote() << QStringLiteral("Icon bytes readable: ") + QString::number(iconFile.size());
    QApplication::setWindowIcon(QIcon(kIconPath));

    helper.applyLoggingFilter();
    qSetMessagePattern(QStringLiteral("%{category} %{message}"));

    parser.process(app);

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTranslator translator;
    const QString language = helper.getSetting(QStringLiteral("Gui/GuiLanguage")).toString();
    if (language != QLatin1String("en")) {
        // A missing translation leaves the program in English.
        translator.load(QStringLiteral("://Translations/varnel_") + language + QStringLiteral(".qm"));
        QCoreApplication::installTranslator(&translator);
    }

    Varnel* varnel = new Varnel();
    if (!varnel->isGuiLoaded()) {
        // Without its main screen the program would run on with no window: end here instead.
        delete varnel;
        return 1;
    }
    const QString testList = parser.value(testListOption);
    const bool exitAfterTest = parser.isSet(exitAfterTestOption);
    qDebug().noquote() << QStringLiteral(" tests to execute: ") + testList
                              + QStringLiteral(" exit after tests: ")
                              + QLatin1String(exitAfterTest ? "true" : "false");
    // The tests' results reach the console whatever the log settings are.
    QFile console;
    if (!testList.isEmpty() && console.open(stdout, QIODevice::WriteOnly))
        varnel->testController()->setConsole(&console);
    // Told to end after tests that were never named: it says so, and runs on as a plain start.
    if (testList.isEmpty() && exitAfterTest)
        QTextStream(stdout) << "No test case scheduled (--testlist names none): the program keeps running." << Qt::endl;
    varnel->scheduleTests(testList, exitAfterTest);

    // 1 when the tests run from the command line failed.
    const int status = QApplication::exec();

    varnel->testController()->setConsole(nullptr);
    delete varnel;
    return status;
}
