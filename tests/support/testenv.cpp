/*
 * Redirects the home folder, the settings path and the selected session into a temporary folder,
 * and puts the two environment variables back on destruction. Their old values are read before the
 * constructor body overwrites them.
 */
#include "testenv.h"

#include "helper.h"

#include <QDir>
#include <QSettings>
#include <QUrl>

TestEnv::TestEnv()
    : m_oldHome(qgetenv("HOME"))
    , m_oldXdg(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/config").toUtf8());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path() + "/config");
    Helper::instance().setSettingsScope("Varnel", "Varnel");
    m_helper = std::make_unique<Helper>();
    m_helper->setSettingsScope("Varnel", "Varnel");
    // The trailing slash is needed: useNewStorageRoot appends its folder number directly.
    m_storageRoot = m_dir.path() + "/Storage/";
    QDir().mkpath(m_storageRoot);
    Helper::instance().setSetting("sessions", QStringList { QUrl::fromLocalFile(m_storageRoot).toString() });
    Helper::instance().setSetting("selectedSession", 0);
}

TestEnv::~TestEnv()
{
    qputenv("HOME", m_oldHome);
    qputenv("XDG_CONFIG_HOME", m_oldXdg);
}
