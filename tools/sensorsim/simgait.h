#pragma once
// The ground contacts of one foot of a runner: the two feet take turns, each contact lasts 150 to
// 300 ms and each flight between two contacts 80 to 150 ms, deterministic in the measurement id, so
// that the two foot sensors of one run (same id, started together) record alternating contacts.
#include <QVector>

class SimGait
{
public:
    // Track ids the foot sensor records its contacts in.
    static constexpr quint16 ContactTimeTrack = 32788;
    static constexpr quint16 ContactStateTrack = 32789;
    static constexpr quint16 ContactTimeStampTrack = 32790;

    static constexpr int MinContactMs = 150;
    static constexpr int MaxContactMs = 300;
    static constexpr int MinFlightMs = 80;
    static constexpr int MaxFlightMs = 150;

    enum Foot { LeftFoot = 0, RightFoot = 1 };

    SimGait() = default;
    // The contacts of `foot` within `sampleCount` samples at `frequency` Hz (sample numbers).
    SimGait(quint64 measurementId, quint16 frequency, quint32 sampleCount, Foot foot);

    static bool isContactTrack(quint16 trackId);

    bool isEmpty() const { return m_begins.isEmpty(); }
    // Whether the track has a sample here: contact time and its time stamp where a contact ends,
    // the state where a contact begins (1) and where it ends (0).
    bool hasSample(quint16 trackId, quint32 sampleNumber) const;
    // The value at a sample number that hasSample() names: the contact's length in samples, the
    // sample number itself, or the state.
    qint64 value(quint16 trackId, quint32 sampleNumber) const;
    // The number of contacts that ended within the recording.
    int endedContacts() const { return m_ends.size(); }

private:
    // Ascending; m_ends[i] closes m_begins[i] (a last contact may still go on at the end).
    QVector<quint32> m_begins;
    QVector<quint32> m_ends;
};
