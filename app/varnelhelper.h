#pragma once
// The process-wide helper the screens reach as "helper": edition codes, storage folders, device
// lookups, small stored JS objects, build information, text tables and vector helpers.
#include "helper.h"

#include <QQuaternion>
#include <QTimer>
#include <QVariantMap>
#include <QVector3D>

#include <atomic>

class QThread;

class VarnelHelper : public Helper
{
    Q_OBJECT
public:
    enum VarnelApp { ORVIK = 0, SOLKA = 1, BRANDEL = 2, TALO = 3, QATREL = 4, DARNOW = 5, MERIDON = 6 };
    Q_ENUM(VarnelApp)

    static VarnelHelper& instance();

    // Edition of the running program (setting "selectedApp") and its codes and title.
    quint8 getSelectedApp() const;
    Q_INVOKABLE QString getAppCodeName() const;
    QString getAppShortCode() const;
    static QString getEditionShortCode(uchar edition);
    static QString editionCodeName(int edition);
    static QString editionTitle(int edition);
    Q_INVOKABLE QString nameHostSoftware() const;
    Q_INVOKABLE QString revisionHostSoftware() const;
    Q_INVOKABLE QString buildDateHostSoftware() const;

    void applyLoggingFilter() const;

    QThread* interfacesThread() const { return m_interfacesThread; }

private:
    explicit VarnelHelper(QObject* parent = nullptr);
    ~VarnelHelper() override;

    QThread* m_interfacesThread = nullptr;
};
