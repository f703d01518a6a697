// The helper's build information, edition names, program paths, date-time formats and sensor labels.
#include "helper.h"

#include "buildinfo.h"

#include <QCoreApplication>
#include <QDebug>

// Numbers outside 0 to 6 give a null string, not a fallback name, so a caller has to be ready for
// an empty result.
QString Helper::editionCodeName(int edition)
{
    switch (edition) {
    case 0: return QStringLiteral("ORVIK");
    case 1: return QStringLiteral("SOLKA");
    case 2: return QStringLiteral("BRANDEL");
    case 3: return QStringLiteral("TALO");
    case 4: return QStringLiteral("Qatrel");
    case 5: return QStringLiteral("DARNOW");
    case 6: return QStringLiteral("MERIDON");
    default: return QString();
    }
}

QString Helper::getAppCodeName() const
{
    // toInt() gives 0 for a value that does not convert to a number, so such a setting reads as
    // edition 0, "ORVIK".
    return editionCodeName(getSetting(QStringLiteral("selectedApp")).toInt());
}

QString Helper::getPlatform() const
{
    return QStringLiteral("RaspberryPi3");
}

QString Helper::getBinPath() const
{
    return QCoreApplication::applicationDirPath();
}

QString Helper::getApplicationFilePath() const
{
    return QCoreApplication::applicationFilePath();
}

// Titles cannot be built from editionCodeName: edition 4 is "Qatrel" there and "Varnel Testings"
// here, so a new edition needs a case in both switches.
QString Helper::editionTitle(int edition)
{
    switch (edition) {
    case 0: return QStringLiteral("Varnel ORVIK");
    case 1: return QStringLiteral("Varnel SOLKA");
    case 2: return QStringLiteral("Varnel BRANDEL");
    case 3: return QStringLiteral("Varnel TALO");
    case 4: return QStringLiteral("Varnel Testings");
    case 5: return QStringLiteral("Darnow Care");
    case 6: return QStringLiteral("Varnel MERIDON");
    default: return QString();
    }
}

QString Helper::nameHostSoftware() const
{
    return editionTitle(getSelectedApp());
}

QString Helper::revisionHostSoftware() const
{
    // The macro must expand to a plain string literal, because QStringLiteral works on the literal
    // at compile time.
    return QStringLiteral(VARNEL_GIT_REVISION);
}

QString Helper::buildDateHostSoftware() const
{
    const QString date = QStringLiteral(VARNEL_BUILD_DATE);
    qDebug().noquote() << " Build Date Host: " + date;
    return date;
}

QString Helper::getDateFormat() const
{
    return getSetting(QStringLiteral("dateFormat")).toString();
}

QString Helper::getTimeFormat() const
{
    return getSetting(QStringLiteral("timeFormat")).toString();
}

QString Helper::getDateTimeFormat() const
{
    return getDateFormat() + QLatin1Char(' ') + getTimeFormat();
}

QString Helper::getDateTimeFilenameFormat() const
{
    // With the settings "dd.MM.yyyy" and "hh:mm", the joined "dd.MM.yyyy hh:mm" becomes
    // "dd-MM-yyyy_hh-mm". Only these four characters are replaced; another one in the settings
    // goes into the file name as it stands.
    QString format = getDateTimeFormat();
    format.replace(QLatin1Char('.'), QLatin1Char('-'));
    format.replace(QLatin1Char('/'), QLatin1Char('-'));
    format.replace(QLatin1Char(':'), QLatin1Char('-'));
    format.replace(QLatin1Char(' '), QLatin1Char('_'));
    return format;
}

QString Helper::getDeviceLabelBySerial(quint64 serial)
{
    // The hexadecimal serial is returned only when the lookup fails.
    QString label;
    if (deviceInfo(serial, &label, nullptr))
        return label;
    return toHex(serial);
}
