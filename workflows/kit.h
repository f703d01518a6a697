#pragma once
// A group of sensors (and belts) used together in one edition: its id, its attributes (the kit
// state among them), processing values and its stored record, in the kits folder or, for a
// measurement's copy, in that measurement's folder.
#include "measurementkit.h"

#include <QList>
#include <QMap>
#include <QVariant>

#include <functional>

class Kit : public MeasurementKit
{
    Q_OBJECT
public:
    explicit Kit(quint64 kitId = 0, QObject* parent = nullptr);

    // Where the current algorithm version of a processor comes from; without one every version is 0.0.
    using ProcessorVersionSource = std::function<double(quint16 processorId)>;
    static void setProcessorVersionSource(ProcessorVersionSource source);
    static double currentProcessorVersion(quint16 processorId);

    quint64 getKitId() const override { return m_kitId; }
    QString getKitIdString() const;
    // The attribute under that number; a variant holding "" when it was never set.
    QVariant getKitAttribute(int attribute) const override;
    Q_INVOKABLE QString getKitAttributeQML(int kitAttribute) const;
    // Stores a changed value and saves the kit; an unchanged value does nothing.
    void setKitAttribute(int attribute, const QVariant& value);
    Q_INVOKABLE void setKitAttributeQML(int kitAttribute, const QString& value);
    // Stores the state and saves the kit, and reports it, also when it did not change.
    void setKitState(int attribute, int state);
    // Whether a kit in kitState has reached requestedState, both states of the running edition.
    bool isStateAtLeast(int kitState, int requestedState) const override;
    // The selection of the screens; not stored.
    Q_INVOKABLE void setSelected(bool selected);
    Q_INVOKABLE bool isSelected() const { return m_selected; }

    // The value under the key, 0.0 when absent.
    double getValue(quint16 key) const;
    // Present and not 0.0 (NaN counts as set).
    bool isValueSet(quint16 key) const;
    // Whether the processor's current version is newer than the one last applied to this kit.
    bool isNewerProcessorVersion(quint16 processorId) const;
    // Records the processor's current version as applied, and saves the kit.
    void storeProcessorVersion(quint16 processorId);
    // The serials of the kit's sensors.
    virtual QList<quint64> getDeviceSerials() const;
    // A new kit of the source's class with the same id and attributes; null for null.
    static Kit* clone(const Kit* source);

    // A measurement's copy stores its record in the measurement's folder.
    void setInMeasurement(bool inMeasurement) override;
    bool isInMeasurement() const { return m_inMeasurement; }
    void setStoragePath(const QString& folder) override;

    QString getLabel() const override;
    QString generateFileName() const override;
    QString storagePath() const override;
    QString getTypeName() const override;
    QString getSuffix() const override;
    QString getSubFolder() const override;
    bool readFromStream(QDataStream& stream, bool inPlace, Storable** loaded) override;
    void writeToStream(QDataStream& stream) override;

Q_SIGNALS:
    void loadedKitFromDisk(Kit* loadedKit);
    void kitStateChanged(int newState);

protected:
    // A new, empty kit of the reader's own class for a read that is not in place.
    virtual Kit* createEmpty() const;
    // The serials that are set (not 0), in the given order.
    static QList<quint64> setSerials(std::initializer_list<quint64> serials);
    // Reads the record into this kit; the base record unless an edition keeps its own. False
    // (stream marked corrupt) for a record that cannot be one of ours.
    virtual bool readRecord(QDataStream& stream);

    quint64 m_kitId = 0;
    bool m_selected = false;
    bool m_inMeasurement = false;
    QString m_measurementFolder;
    QMap<quint16, double> m_values;
};
