#pragma once
// Stand-ins for external programs: shell scripts in a temporary folder put first on PATH for as
// long as the object lives.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class FakePrograms
{
public:
    FakePrograms()
        : m_oldPath(qgetenv("PATH"))
    {
        qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + m_oldPath);
    }
    ~FakePrograms() { qputenv("PATH", m_oldPath); }
    FakePrograms(const FakePrograms&) = delete;
    FakePrograms& operator=(const FakePrograms&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Writes the program `name` running `body` under /bin/sh (replacing an earlier one).
    bool add(const QString& name, const QByteArray& body) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write("#!/bin/sh\n" + body + '\n');
        file.close();
        return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
