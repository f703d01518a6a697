#pragma once
// The processing state of one kit as the screens list it: the kit's name and its process text.
#include <QObject>
#include <QString>

class ProcessingState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString KitName READ kitName WRITE setKitName NOTIFY kitNameChanged)
    Q_PROPERTY(QString KitProcess READ kitProcess WRITE setKitProcess NOTIFY kitProcessChanged)
public:
    ProcessingState(QObject* parent, const QString& kitName, const QString& kitProcess);

    QString kitName() const { return m_kitName; }
    QString kitProcess() const { return m_kitProcess; }
    void setKitName(const QString& name);
    void setKitProcess(const QString& process);

Q_SIGNALS:
    void kitNameChanged();
    void kitProcessChanged();

private:
    QString m_kitName;
    QString m_kitProcess;
};
