#pragma once
// A recording as the simulated sensor holds it: measurement header, sample records with
// deterministic values, the flash pages that carry them, live packets, and the exact samples a host
// keeps of them as CSV.
#include "simgait.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class SimRecording
{
public:
    static constexpr int PageSize = 2048;
    static constexpr int MaxTracks = 16;
    // Largest payload of one live packet (its length is one byte).
    static constexpr int MaxPacketPayload = 255;
    static constexpr quint16 HeaderMagic = 0xDD88;

    struct Track
    {
        quint16 id = 0;
        // Byte width of each component (one entry for a scalar track); each 1, 2, 4, 5 or 8.
        QVector<quint8> componentWidths { 2 };
        // Values are generated as signed numbers, except on tracks the sensor sends unsigned (the
        // belt's heart rate and RR interval, the target counts); width 5 is always unsigned.
        bool isSigned = true;
        quint16 downSampling = 1;
        quint8 configIndex = 0;
        // An invisible track is announced with data width 0 and never sent; the record bits count
        // the visible tracks only.
        bool visible = true;

        // The bytes of one sample in the records; 0 for an invisible track.
        quint8 dataWidth() const;
    };

    quint64 deviceSerial = 0;
    quint64 measurementId = 1;
    quint16 baseFrequency = 100;
    quint32 durationSeconds = 1;
    // Samples past the whole seconds, of a recording stopped between two of them.
    quint32 extraSamples = 0;
    QVector<Track> tracks;
    // Records carry their own CRC (sensor firmware newer than 170704000000).
    bool recordCrc = true;
    // Share of each track's samples lost while recording, 0 to 100: the losses are spread evenly
    // over the track's samples (20: every fifth one of each track).
    quint8 lossPercent = 0;
    // A foot sensor's recording: its ground-contact tracks hold the contacts of `gait` (set by
    // stepAs()); otherwise they hold generated values like any other track.
    bool footSensor = false;
    SimGait gait;

    // Makes the ground-contact tracks those of this foot of a runner, for the id, base frequency
    // and length the recording has now.
    void stepAs(SimGait::Foot foot);

    // Parses "id[:widths[:ds[:config[:flags]]]]" items joined by ',' (widths joined by '/'; flags
    // 'u' unsigned, 'i' invisible), e.g. "275:2/2/2,528:4:10,272:2:1:2:i"; false on bad text.
    bool parseTracks(const QString& text, QString* error);
    bool isValid(QString* error = nullptr) const;

    quint32 sampleCount() const { return quint32(baseFrequency) * durationSeconds + extraSamples; }
    // The tracks whose samples are sent (the visible ones).
    int sentTracks() const;
    // Whether track i has a sample at this sample number (never for an invisible track nor for a
    // lost one).
    bool hasSample(int track, quint32 sampleNumber) const;
    // The raw value of a component as sent, deterministic in (track, component, sample number).
    qint64 componentValue(int track, int component, quint32 sampleNumber) const;
    // The raw value a host keeps of it: a target count above 1000 is a faulty reading, kept as 1000.
    qint64 storedValue(int track, int component, quint32 sampleNumber) const;

    QByteArray header() const;
    // The record of one sample number; empty when no track has a sample there.
    QByteArray record(quint32 sampleNumber) const;
    // The records packed into pages (a record never crosses a page; the rest of a page is erased).
    QVector<QByteArray> dataPages() const;
    // Live packets (0xAA 0x55, length, records, 0xBB 0x66) of the records from `from` on, at most
    // `maxRecords`; `from` moves past the records packed, `samples` (when given) grows by the
    // samples they hold.
    QByteArray livePackets(quint32& from, int maxRecords, qint64* samples = nullptr) const;
    // One line per (sample number, sent track): "sample,track,v0[,v1...]" with the stored raw values,
    // after a header line.
    QString csv() const;
    bool writeCsv(const QString& path, QString* error) const;

private:
    bool isGaitTrack(int track) const;
    quint16 flagsOf(quint32 sampleNumber) const;
    // Whether the k-th sample of a track (counted from 0) is among the lost ones.
    bool isLost(quint32 k) const;
};
