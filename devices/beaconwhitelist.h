#pragma once
// The list of accepted beacon tag addresses, kept as a JSON file below the storage root.
#include <QObject>
#include <QString>
#include <QStringList>

class BeaconWhiteList : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kFileName = "BeaconWhiteList.json";
    // Files larger than this are not read.
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

    explicit BeaconWhiteList(QObject* parent = nullptr);

    QStringList entries() const { return m_entries; }
    // The file's path in the selected session, or "" without a session.
    QString fileName() const;

public slots:
    bool save();
    bool load();
    void addEntry(const QString& EntryToAdd);
    void removeEntry(const QString& EntryToRemove);

private:
    QStringList m_entries;
};
