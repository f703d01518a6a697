#pragma once
// A temporary storage root for one test program: HOME and XDG_CONFIG_HOME in a temporary folder,
// the settings scope "Varnel"/"Varnel" and a session pointing at <home>/Storage/.
#include <QString>
#include <QTemporaryDir>

#include <memory>

class Helper;

class TestEnv
{
public:
    // Call before QCoreApplication exists when the settings path must be redirected (QTEST_*
    // main: use in initTestCase, the INI path is resolved lazily per QSettings object).
    TestEnv();
    ~TestEnv();

    QString home() const { return m_dir.path(); }
    // The selected session's storage root, ending in "/".
    QString storageRoot() const { return m_storageRoot; }
    bool isValid() const { return m_dir.isValid(); }
    // A helper of the test's own, in the same settings scope, for the objects that are handed one.
    Helper& helper() const { return *m_helper; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Helper> m_helper;
    QString m_storageRoot;
    QByteArray m_oldHome;
    QByteArray m_oldXdg;
};
