#pragma once
// A group of sensors (and belts) used together in one edition: its id, its attributes (the kit
// state among them), processing values and its stored record, in the kits folder or, for a
// measurement's copy, in that measurement's folder.
#include "measurementkit.h"

#include <QList>
#include <QMap>
#include <QVariant>

class Kit : public MeasurementKit
{
    Q_OBJECT
public:
    explicit Kit(quint64 kitId = 0);

    quint64 getKitId() const override { return m_kitId; }
    QString getKitIdString() const;
    // The attribute under that number; a variant holding "" when it was never set.
    QVariant getKitAttribute(int attribute) const override;
    // Stores a changed value and saves the kit; an unchanged value does nothing.
    void setKitAttribute(int attribute, const QVariant& value);
    // Whether a kit in kitState has reached requestedState.
    bool isInState(int kitState, int requestedState) const override;
    // The serials of the kit's sensors.
    virtual QList<quint64> getDeviceSerials() const;
    // A new kit of the source's class with the same id, attributes and values; null for null.
    static Kit* clone(const Kit* source);

    // A measurement's copy stores its record in the measurement's folder.
    void setInMeasurement(bool inMeasurement) override;
    bool isInMeasurement() const { return m_inMeasurement; }
    void setMeasurementIdString(const QString& folder) override;
    QString getMeasurementIdString() const { return m_measurementFolder; }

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
    // The record fields after the version, shared by the editions that keep the base record.
    bool readRecord(QDataStream& stream);

    quint64 m_kitId = 0;
    bool m_inMeasurement = false;
    QString m_measurementFolder;
    QMap<quint16, double> m_values;
};
