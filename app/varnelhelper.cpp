#include "varnelhelper.h"

#include "buildinfo.h"
#include "logcategories.h"

#include <QLoggingCategory>
#include <QThread>

VarnelHelper::VarnelHelper(QObject* parent)
    : Helper(parent)
    , m_interfacesThread(new QThread)
{
    m_interfacesThread->setObjectName(QStringLiteral("InterfacesThread"));
    m_interfacesThread->start(QThread::InheritPriority);
}

VarnelHelper::~VarnelHelper()
{
    // The singleton ends with the process: stop the thread so that its QThread can be destroyed.
    m_interfacesThread->quit();
    m_interfacesThread->wait();
    delete m_interfacesThread;
}

VarnelHelper& VarnelHelper::instance()
{
    static VarnelHelper helper;
    return helper;
}

quint8 VarnelHelper::getSelectedApp() const
{
    return quint8(getSetting(QStringLiteral("selectedApp")).toInt() & 0xFF);
}

QString VarnelHelper::editionCodeName(int edition)
{
    switch (edition) {
    case ORVIK: return QStringLiteral("ORVIK");
    case SOLKA: return QStringLiteral("SOLKA");
    case BRANDEL: return QStringLiteral("BRANDEL");
    case TALO: return QStringLiteral("TALO");
    case QATREL: return QStringLiteral("Qatrel");
    case DARNOW: return QStringLiteral("DARNOW");
    case MERIDON: return QStringLiteral("MERIDON");
    default: return QString();
    }
}

QString VarnelHelper::editionTitle(int edition)
{
    switch (edition) {
    case ORVIK: return QStringLiteral("Varnel ORVIK");
    case SOLKA: return QStringLiteral("Varnel SOLKA");
    case BRANDEL: return QStringLiteral("Varnel BRANDEL");
    case TALO: return QStringLiteral("Varnel TALO");
    case QATREL: return QStringLiteral("Varnel Testings");
    case DARNOW: return QStringLiteral("Darnow Care");
    default: return QString();
    }
}

QString VarnelHelper::getEditionShortCode(uchar edition)
{
    switch (edition) {
    case ORVIK:
    case DARNOW: return QStringLiteral("K1MB");
    case SOLKA: return QStringLiteral("L1MB");
    case BRANDEL: return QStringLiteral("G3MB");
    case TALO: return QStringLiteral("W1MB");
    default: return QStringLiteral("NONE");
    }
}

QString VarnelHelper::getAppCodeName() const
{
    return editionCodeName(getSetting(QStringLiteral("selectedApp")).toInt());
}

QString VarnelHelper::getAppShortCode() const
{
    return getEditionShortCode(getSelectedApp());
}

QString VarnelHelper::nameHostSoftware() const
{
    return editionTitle(getSelectedApp());
}

QString VarnelHelper::revisionHostSoftware() const
{
    return QStringLiteral(VARNEL_GIT_REVISION);
}

QString VarnelHelper::buildDateHostSoftware() const
{
    const QString date = QStringLiteral(VARNEL_BUILD_DATE);
    qDebug() << " Build Date Host: " << date;
    return date;
}

void VarnelHelper::applyLoggingFilter() const
{
    const QString rules = getSetting(QStringLiteral("Logging/LoggingFilter")).toString();
    if (!rules.isEmpty())
        QLoggingCategory::setFilterRules(rules);
}
