#pragma once
// A video file assigned to a measurement, with the offset between the measurement's time axis and
// the video's position; stored inside the measurement's record.
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>

class QDataStream;

class VideoMapping : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString videoFileName READ getVideoFileName NOTIFY videoFileNameChanged)
    Q_PROPERTY(QUrl videoUrl READ getVideoUrl NOTIFY videoUrlChanged)
    Q_PROPERTY(int offset READ getOffset WRITE setOffset NOTIFY offsetChanged)
public:
    VideoMapping(QObject* parent, quint64 measurementId, QUrl url);

    // File-name part of the URL's local file.
    QString getVideoFileName() const;
    Q_INVOKABLE QUrl getVideoUrl() const { return m_videoUrl; }
    int getOffset() const { return m_offset.load(std::memory_order_relaxed); }
    // Stores the offset and asks the owner to save (persistenChanged only, also when unchanged).
    void setOffset(int offset);
    quint64 getMeasurementId() const { return m_measurementId; }

Q_SIGNALS:
    void videoUrlChanged();
    void videoFileNameChanged();
    void offsetChanged();
    void persistenChanged();

private:
    friend QDataStream& operator<<(QDataStream& stream, const VideoMapping& mapping);
    friend QDataStream& operator>>(QDataStream& stream, VideoMapping*& mapping);

    QUrl m_videoUrl;
    // Milliseconds; the video plotter seeks to plot time x 1000 + offset. Set by the screens while
    // the owner's record may be written on a pool thread (a recording's periodic save).
    std::atomic<int> m_offset { 0 };
    quint64 m_measurementId = 0;
};

// Version, measurement id, URL, offset.
QDataStream& operator<<(QDataStream& stream, const VideoMapping& mapping);
// Creates a new mapping without parent and fills it; on a stream error the mapping is deleted and
// set to null.
QDataStream& operator>>(QDataStream& stream, VideoMapping*& mapping);
