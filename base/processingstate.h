#pragma once
// The processing state of one kit as the screens list it: the kit's label and its percent done.
#include <QObject>
#include <QString>

class ProcessingState : public QObject
{
    Q_OBJECT
    // Set once at construction; the notify signals serve the bindings and are never emitted.
    Q_PROPERTY(QString KitName READ kitName NOTIFY kitNameChanged)
    Q_PROPERTY(QString KitProcess READ kitProcess NOTIFY kitProcessChanged)
public:
    ProcessingState(QObject* parent, const QString& kitName, const QString& kitProcess);
    ~ProcessingState() override;

    QString kitName() const { return m_kitName; }
    QString kitProcess() const { return m_kitProcess; }

Q_SIGNALS:
    void kitNameChanged();
    void kitProcessChanged();

private:
    QString m_kitName;
    QString m_kitProcess;
};

// Orders two states by their percent read as a decimal integer (a text that is none counts 0).
bool processingStateLessThan(QObject* a, QObject* b);
