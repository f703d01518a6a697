/*
 * Pins the result of trackTypeInfo() for a long list of track ids, so that a changed name, unit,
 * scale or component shows up as a failed row. One table holds the expected values per id, a
 * second one picks single components out of the tracks that have them, and the last test checks
 * that a copied result stands on its own. The order of the tests matters: each row of the first
 * table that passes records its id in a shared set, and the enumerator check afterwards reads that
 * set to find ids without a row.
 */
#include "trackids.h"
#include "tracktypeinfo.h"

#include <QMetaEnum>
#include <QSet>
#include <QtTest>

class TestTrackTypeInfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls a slot ending in _data to fill the table for the slot of the same name, and
    // runs the tests in the order they are declared here. entries() has to stay ahead of
    // everyEnumeratorIsCovered().
    void entries_data();
    void entries();
    void everyEnumeratorIsCovered();
    void components_data();
    void components();
    void copiesAreIndependent();

private:
    // Filled by entries() and read by everyEnumeratorIsCovered(). It is empty when the latter is
    // run alone from the command line, and the check then fails on the first enumerator.
    static QSet<uint> s_coveredIds;
};

QSet<uint> TestTrackTypeInfo::s_coveredIds;

namespace {

// Adds one expected result to the table of entries(). The values are streamed in the order in
// which entries_data() adds its columns, and their types must match too, so a new column needs a
// change in both places and in entries(). The row is named after the id, which lets one id be run
// alone as entries:272.
void row(uint id, const char* display, const char* shortName, const char* unit, double scale, int kind,
         int typeCode, bool isSigned, int typeInt, int components)
{
    QTest::addRow("%u", id) << id << QString::fromUtf8(display) << QString::fromUtf8(shortName)
                            << QString::fromUtf8(unit) << scale << kind << typeCode << isSigned << typeInt
                            << components;
}

// Expected result for an id that has no entry of its own. The id goes into both names: 322 gives
// "Unknown Track (ID=322)" and "UnkownTrack_322". The spelling of the second is part of what is
// compared, so it has to stay the same here and in the code under test. The remaining values are
// the same for each such id.
void defaultRow(uint id)
{
    const QByteArray display = "Unknown Track (ID=" + QByteArray::number(id) + ")";
    const QByteArray shortName = "UnkownTrack_" + QByteArray::number(id);
    row(id, display.constData(), shortName.constData(), "-", 1.0, 0, 255, true, -1, 0);
}

} // namespace

void TestTrackTypeInfo::entries_data()
{
    // The column names are the keys that QFETCH looks up in entries(), where each variable must
    // have the same name and type as its column.
    QTest::addColumn<uint>("id");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("sampleKind");
    QTest::addColumn<int>("typeCode");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<int>("typeInt");
    QTest::addColumn<int>("componentCount");

    // The first three ids of this group are scalars: kind 0 and no components. The fourth, 275,
    // carries all three axes in one sample, so it has kind 1 and a component count of 3. The
    // groups from 288, 304, 336, 352 and 368 are built the same way.
    row(272, "Acc. X", "AccX", "g", 1.0, 0, 255, true, -1, 0);
    row(273, "Acc. Y", "AccY", "g", 1.0, 0, 255, true, -1, 0);
    row(274, "Acc. Z", "AccZ", "g", 1.0, 0, 255, true, -1, 0);
    // This entry has its own display name and unit, yet its short name has the form used for
    // unknown ids. A short name of that form therefore does not prove that an id has no entry.
    row(275, "Acceleration", "UnkownTrack_275", "g", 1.0, 1, 255, true, -1, 3);
    row(288, "Gyr. X", "GyrX", "deg/s", 1.0, 0, 255, true, -1, 0);
    row(289, "Gyr. Y", "GyrY", "deg/s", 1.0, 0, 255, true, -1, 0);
    row(290, "Gyr. Z", "GyrZ", "deg/s", 1.0, 0, 255, true, -1, 0);
    row(291, "Rotation", "UnkownTrack_291", "deg/s", 1.0, 1, 255, true, -1, 3);
    // The 0.15 belongs to the scalar axes as well as to the vector track 307, whose single
    // components carry a scale of their own; components_data() checks one of these for track 371.
    row(304, "Mag. X", "MagX", "uT", 0.15, 0, 255, true, -1, 0);
    row(305, "Mag. Y", "MagY", "uT", 0.15, 0, 255, true, -1, 0);
    row(306, "Mag. Z", "MagZ", "uT", 0.15, 0, 255, true, -1, 0);
    row(307, "Magnetic Field", "UnkownTrack_307", "uT", 0.15, 1, 255, true, -1, 3);
    row(320, "Quat 6 Axis DMP", "Quat6DMP", "-", 1.0, 1, 255, true, -1, 4);
    row(321, "Quat 9 Axis MPL", "Quat9MPL", "-", 1.0, 1, 255, true, -1, 4);
    // Short names are not unique: "AccX" stands for 272, 336 and 2576. Code that needs to find one
    // track has to use the id.
    row(336, "Acc. X MPL", "AccX", "g", 1.0, 0, 255, true, -1, 0);
    row(337, "Acc. Y MPL", "AccY", "g", 1.0, 0, 255, true, -1, 0);
    row(338, "Acc. Z MPL", "AccZ", "g", 1.0, 0, 255, true, -1, 0);
    row(339, "Acceleration MPL", "UnkownTrack_339", "g", 1.0, 1, 255, true, -1, 3);
    row(352, "Gyr. X MPL", "GyrX", "deg/s", 1.0, 0, 255, true, -1, 0);
    row(353, "Gyr. Y MPL", "GyrY", "deg/s", 1.0, 0, 255, true, -1, 0);
    row(354, "Gyr. Z MPL", "GyrZ", "deg/s", 1.0, 0, 255, true, -1, 0);
    row(355, "Rotation MPL", "UnkownTrack_355", "deg/s", 1.0, 1, 255, true, -1, 3);
    row(368, "Mag. X MPL", "MagX", "uT", 0.15, 0, 255, true, -1, 0);
    row(369, "Mag. Y MPL", "MagY", "uT", 0.15, 0, 255, true, -1, 0);
    row(370, "Mag. Z MPL", "MagZ", "uT", 0.15, 0, 255, true, -1, 0);
    row(371, "Magnetic Field MPL", "UnkownTrack_371", "uT", 0.15, 1, 255, true, -1, 3);
    row(384, "Quat Mad 6 Axis MPU", "Quat6MPU_MAD", "-", 1.0, 1, 255, true, -1, 4);
    row(385, "Quat Mah 6 Axis MPU", "Quat6MPU_MAH", "-", 1.0, 1, 255, true, -1, 4);
    // The typeCode is 0 here but 255 for the temperature and altitude below, although the scale is
    // 0.01 for all three. Neither value can be worked out from the other.
    row(528, "Pressure", "pressure", "mbar", 0.01, 0, 0, true, -1, 0);
    row(529, "Temperature", "temperature", "celsius", 0.01, 0, 255, true, -1, 0);
    row(530, "Altitude", "altitude", "m asl", 0.01, 0, 255, true, -1, 0);
    row(543, "Pressure Median", "pressure median", "mbar", 0.01, 0, 0, true, -1, 0);
    row(544, "Pressure Filt", "pressure", "mbar", 0.01, 0, 0, true, -1, 0);
    row(784, "Battery Voltage", "battVoltage", "mV", 1.0, 0, 0, true, -1, 0);
    row(785, "Charging State", "chargeState", "isCharging", 1.0, 0, 255, true, -1, 0);
    row(786, "Battery Charge Current", "chargeCurrent", "mA", 1.0, 0, 0, true, -1, 0);
    row(816, "ADC Value Channel 3", "ADCvalueCH3", "value@3V3ref", 1.0, 0, 255, true, -1, 0);
    row(832, "ADC Value Channel 4", "ADCvalueCH4", "value@3V3ref", 1.0, 0, 255, true, -1, 0);
    row(848, "Freq Chnl0", "Frq0", "Hz", 1.0, 0, 0, true, -1, 0);
    row(864, "Freq Chnl1", "Frq1", "Samples", 1.0, 0, 0, true, -1, 0);
    row(880, "Freq Chnl2", "Frq2", "Samples", 1.0, 0, 0, true, -1, 0);
    row(1296, "DecaRange", "Range", "m", 1.0, 0, 255, true, -1, 0);
    // Kind 1 goes with a component count above zero throughout this table. The track's unit need
    // not hold for its components: here it is dBm, while the component "TAG id" has the unit "-".
    row(1297, "UWB Stats", "DecaStats", "dBm", 1.0, 1, 255, true, -1, 4);
    row(1298, "Decawave TOA", "DecaTOA", "Time Of Arrival", 1.0, 1, 255, true, -1, 3);
    // A scalar in the middle of vector tracks. The next id, 1300, has no entry and is listed with
    // the defaults at the end.
    row(1299, "TDOA", "TDOA", "-", 1.0, 0, 0, true, -1, 0);
    row(1301, "Decawave Position", "DecaPosition", "3D Position", 1.0, 1, 255, true, -1, 3);
    row(1302, "Decawave Position Median", "DecaPositionMedian", "3D Position", 1.0, 1, 255, true, -1, 3);
    // The one row with kind 2. It has no components, so a count of 0 does not by itself mean that
    // a track is scalar.
    row(1306, "Payload", "DecaTOApayload", "Raw Payload", 1.0, 2, 255, true, -1, 0);
    // The 23 components have the indexes 0 to 22; components_data() checks both ends.
    row(1312, "Decawave Network Stats", "DecawaveNetworkStats", "", 1.0, 1, 255, true, -1, 23);
    row(1313, "Decawave Position Ref 1", "DecaPosition", "3D Position", 1.0, 1, 255, true, -1, 3);
    row(1314, "Decawave Position Ref 2", "DecaPosition", "3D Position", 1.0, 1, 255, true, -1, 3);
    row(1315, "Decawave Position Ref 3", "DecaPosition", "3D Position", 1.0, 1, 255, true, -1, 3);
    row(1316, "Decawave Position Ref 4", "DecaPosition", "3D Position", 1.0, 1, 255, true, -1, 3);
    row(1317, "Decawave Position Ref 5", "DecaPosition", "3D Position", 1.0, 1, 255, true, -1, 3);
    row(1318, "Decawave Position Ref 6", "DecaPosition", "3D Position", 1.0, 1, 255, true, -1, 3);
    row(1319, "Decawave Position Median Ref 1", "DecaPositionMedian", "3D Position", 1.0, 1, 255, true, -1, 3);
    row(1320, "Decawave Position Median Ref 2", "DecaPositionMedian", "3D Position", 1.0, 1, 255, true, -1, 3);
    row(1321, "Decawave Position Median Ref 3", "DecaPositionMedian", "3D Position", 1.0, 1, 255, true, -1, 3);
    // The ids are not consecutive here: references 1 to 3 have 1319 to 1321, and 4 to 6 have 1328
    // to 1330. Adding the reference number to a base id would miss the last three.
    row(1328, "Decawave Position Median Ref 4", "DecaPositionMedian", "3D Position", 1.0, 1, 255, true, -1, 3);
    row(1329, "Decawave Position Median Ref 5", "DecaPositionMedian", "3D Position", 1.0, 1, 255, true, -1, 3);
    row(1330, "Decawave Position Median Ref 6", "DecaPositionMedian", "3D Position", 1.0, 1, 255, true, -1, 3);
    // In this table typeCode 4 is found only on scalar tracks in m/s, but not on all of them:
    // 32951 is in m/s too and has 255.
    row(1331, "Speed Calculation Deca", "SpeedFromDecaPosition", "m/s", 1.0, 0, 4, true, -1, 0);
    row(1332, "Sprints Detection Deca", "SprintsDetection", "m/s", 1.0, 0, 4, true, -1, 0);
    row(1333, "Decawave Position All references", "DecaPosition", "3D Position", 1.0, 1, 255, true, -1, 3);
    row(1334, "Decawave Position smoothed median", "DecaPosition", "3D Position", 1.0, 1, 255, true, -1, 3);
    row(1335, "Decawave Position smoothed median average", "DecaPosition", "3D Position", 1.0, 1, 255, true, -1, 3);
    // Unsigned, unlike the rows above. An unknown id is expected to be signed, so dropping this
    // entry would change the sign as well as the names.
    row(1552, "Heart Rate", "HeartRate", "bpm", 1.0, 0, 0, false, -1, 0);
    row(1553, "RR Interval", "RRInterval", "ms", 1.0, 0, 0, false, -1, 0);
    // These two differ in id and display name only. The typeInt is 0, which is not the same as the
    // -1 expected for unknown ids.
    row(1792, "Darnow BedSensor Raw", "DarnowBedSensor", "", 1.0, 1, 255, true, 0, 8);
    row(1793, "Darnow BedSensor", "DarnowBedSensor", "", 1.0, 1, 255, true, 0, 8);
    // From here to 1799 the typeInt is 50, and from 1800 to 1808 it is 3000. The two tracks at
    // 1820 and 1821 go back to -1, so the value cannot be taken from the id range.
    row(1794, "Position, COM x", "CenterOfMassX", "mm", 1.0, 0, 255, true, 50, 0);
    row(1795, "Position Mean", "PositionMean", "-", 1.0, 0, 255, true, 50, 0);
    row(1796, "Position Variance", "PositionVariance", "-", 1.0, 0, 255, true, 50, 0);
    row(1797, "Total Force", "TotalForce", "-", 1.0, 0, 255, true, 50, 0);
    row(1798, "Force Mean", "PositionMean", "-", 1.0, 0, 255, true, 50, 0);
    row(1799, "Force Variance", "PositionVariance", "-", 1.0, 0, 255, true, 50, 0);
    row(1800, "Position Mean 60s", "PositionMean60s", "-", 1.0, 0, 255, true, 3000, 0);
    row(1801, "Position Variance 60s", "PositionVariance60s", "-", 1.0, 0, 255, true, 3000, 0);
    row(1802, "Force Mean 60s", "PositionMean60s", "-", 1.0, 0, 255, true, 3000, 0);
    row(1803, "Force Variance 60s", "PositionVariance60s", "-", 1.0, 0, 255, true, 3000, 0);
    row(1804, "State green", "StateGreen", "-", 1.0, 0, 255, true, 3000, 0);
    row(1805, "State orange", "StateOrange", "-", 1.0, 0, 255, true, 3000, 0);
    row(1806, "State red", "StateRed", "-", 1.0, 0, 255, true, 3000, 0);
    row(1807, "State", "State", "-", 1.0, 0, 255, true, 3000, 0);
    row(1808, "Bed Empty", "BedEmpty", "-", 1.0, 0, 255, true, 3000, 0);
    row(1820, "Relevant Movements", "RelevantMovements", "-", 1.0, 0, 255, true, -1, 0);
    row(1821, "Irrelevant Movements", "IrrelevantMovements", "-", 1.0, 0, 255, true, -1, 0);
    row(1822, "System Error", "System Error", "-", 1.0, 0, 255, true, 3000, 0);
    // 2016 and 2017 have equal values in all columns but the id. components_data() takes its
    // checks from both.
    row(2016, "Darnow", "Darnow", "-", 1.0, 1, 255, true, 3000, 22);
    row(2017, "Darnow", "Darnow", "-", 1.0, 1, 255, true, 3000, 22);
    // Kind 3 appears only in this row and the next. As with kind 2, there are no components.
    row(2049, "User Tag One", "UserTagOne", "-", 1.0, 3, 255, true, 0, 0);
    row(2050, "Statistic user tag one", "StatUserTagOne", "-", 1.0, 3, 255, true, 0, 0);
    // Evaluated from left to right in double: 2.4 / 8388608 is about 2.861e-7, and times 1000
    // about 2.861e-4. QCOMPARE allows doubles a tiny relative difference, so the last bits of the
    // result do not matter.
    row(2305, "ECG Channel1", "EcgChannel1", "mv", 2.4 / 8388608 * 1000, 0, 255, true, -1, 0);
    row(2306, "ECG Channel2", "EcgChannel2", "mv", 2.4 / 8388608 * 1000, 0, 255, true, -1, 0);
    row(2307, "ECG Channel3", "EcgChannel3", "mv", 2.4 / 8388608 * 1000, 0, 255, true, -1, 0);
    row(2308, "ECG Channel4", "EcgChannel4", "mv", 2.4 / 8388608 * 1000, 0, 255, true, -1, 0);
    row(2309, "ECG Channel5", "EcgChannel5", "mv", 2.4 / 8388608 * 1000, 0, 255, true, -1, 0);
    row(2576, "Acc. X", "AccX", "g", 1.0, 0, 255, true, -1, 0);
    row(2577, "Acc. Y", "AccY", "g", 1.0, 0, 255, true, -1, 0);
    row(2578, "Acc. Z", "AccZ", "g", 1.0, 0, 255, true, -1, 0);
    row(2579, "Acceleration Vector Magnitude", "AccVecMag", "-", 1.0, 0, 255, true, -1, 0);
    row(2592, "Gyr. X", "GyrX", "deg/s", 1.0, 0, 255, true, -1, 0);
    row(2593, "Gyr. Y", "GyrY", "deg/s", 1.0, 0, 255, true, -1, 0);
    row(2594, "Gyr. Z", "GyrZ", "deg/s", 1.0, 0, 255, true, -1, 0);
    row(2608, "Mag. X", "MagX", "uT", 0.15, 0, 255, true, -1, 0);
    row(2609, "Mag. Y", "MagY", "uT", 0.15, 0, 255, true, -1, 0);
    row(2610, "Mag. Z", "MagZ", "uT", 0.15, 0, 255, true, -1, 0);
    row(2624, "Position Longitude", "gpsLong", "-", 1.0, 0, 255, true, -1, 0);
    row(2625, "Position Latitude", "gpsLat", "-", 1.0, 0, 255, true, -1, 0);
    row(2626, "Position Speed", "gpsSpeed", "-", 1.0, 0, 255, true, -1, 0);
    row(2627, "Position Altitude", "gpsAlt", "-", 1.0, 0, 255, true, -1, 0);
    // Same names, unit and sign as 1552, under another id. Both rows are needed, since each id is
    // looked up on its own.
    row(2640, "Heart Rate", "HeartRate", "bpm", 1.0, 0, 0, false, -1, 0);
    row(32769, "UserAlgo0", "UsrAlgoChnl0", "?", 1.0, 0, 255, true, -1, 0);
    row(32770, "UserAlgo1", "UsrAlgoChnl1", "?", 1.0, 0, 255, true, -1, 0);
    // 0.00048828125 is exactly 1/2048, so a double holds it without rounding. The two neighbours
    // have a scale of 1.0.
    row(32771, "UserAlgo2", "UsrAlgoChnl2", "?", 0.00048828125, 0, 255, true, -1, 0);
    row(32772, "Jump Height", "JumpHeight", "cm", 1.0, 0, 255, true, -1, 0);
    row(32773, "Jump State", "JumpState", "State", 1.0, 0, 0, true, -1, 0);
    row(32788, "Ground Contact Time", "GCT", "ms", 1.0, 0, 0, true, -1, 0);
    row(32789, "Ground Contact Time State", "GCTState", "State", 1.0, 0, 0, true, -1, 0);
    row(32790, "Ground Contact Time Time", "GCTTime", "s", 1.0, 0, 0, true, -1, 0);
    row(32791, "Stride Length Device", "SL_Dev", "m", 1.0, 0, 255, true, -1, 0);
    row(32792, "Stride Length Left", "SL_L", "m", 1.0, 0, 255, true, -1, 0);
    row(32793, "Stride Length Right", "SL_R", "m", 1.0, 0, 255, true, -1, 0);
    row(32794, "Stride Length", "SL", "m", 1.0, 0, 255, true, -1, 0);
    row(32795, "Split Based Values", "", "-", 1.0, 1, 255, true, -1, 6);
    row(32801, "Toe Off", "ToeOff", "-", 1.0, 0, 0, true, -1, 0);
    row(32802, "Impact", "Impact", "-", 1.0, 0, 0, true, -1, 0);
    row(32803, "Ground Contact Time Left", "GCT Left", "ms", 1.0, 0, 0, true, -1, 0);
    row(32804, "Ground Contact Time Right", "GCT Right", "ms", 1.0, 0, 0, true, -1, 0);
    row(32805, "Ground Contact Time V2", "GCT", "ms", 1.0, 0, 0, true, -1, 0);
    row(32806, "Ground Contact Time State V2", "GCTState", "State", 1.0, 0, 0, true, -1, 0);
    row(32807, "Ground Contact Time Time V2", "GCTTime", "s", 1.0, 0, 0, true, -1, 0);
    row(32816, "Cadence", "Cadence", "rpm", 1.0, 0, 255, true, -1, 0);
    row(32817, "Torque", "Torque", "Nm", 1.0, 0, 255, true, -1, 0);
    row(32818, "Speed", "Speed", "km/h", 1.0, 0, 255, true, -1, 0);
    row(32819, "Power", "Power", "watt", 1.0, 0, 255, true, -1, 0);
    row(32820, "Average Power per rotation", "AvgPowerPerRotation", "watt", 1.0, 0, 255, true, -1, 0);
    row(32832, "Mag. X comp.", "MagX", "uT", 0.15, 0, 255, true, -1, 0);
    row(32833, "Mag. Y comp.", "MagY", "uT", 0.15, 0, 255, true, -1, 0);
    row(32834, "Mag. Z comp.", "MagZ", "uT", 0.15, 0, 255, true, -1, 0);
    row(32835, "Mag. X ideal", "MagXideal", "uT", 0.15, 0, 255, true, -1, 0);
    row(32836, "Mag. Y ideal", "MagYideal", "uT", 0.15, 0, 255, true, -1, 0);
    row(32837, "Mag. Z ideal", "MagZideal", "uT", 0.15, 0, 255, true, -1, 0);
    row(32838, "Acc. X earth ref.", "AccXEarthRef", "g", 1.0, 0, 255, true, -1, 0);
    row(32839, "Acc. Y earth ref.", "AccYEarthRef", "g", 1.0, 0, 255, true, -1, 0);
    row(32840, "Acc. Z earth ref.", "AccZEarthRef", "g", 1.0, 0, 255, true, -1, 0);
    row(32841, "Gyr. X earth ref.", "GyrXearthRef", "deg/s", 1.0, 0, 255, true, -1, 0);
    // The id jumps from 32841 to 32848 inside one group of axes, so the Y axis is not the X axis
    // plus one.
    row(32848, "Gyr. Y earth ref.", "GyrYearthRef", "deg/s", 1.0, 0, 255, true, -1, 0);
    row(32849, "Gyr. Z earth ref.", "GyrZearthRef", "deg/s", 1.0, 0, 255, true, -1, 0);
    row(32850, "Mag. X earth ref.", "MagXearthRef", "uT", 0.15, 0, 255, true, -1, 0);
    row(32851, "Mag. Y earth ref.", "MagYearthRef", "uT", 0.15, 0, 255, true, -1, 0);
    row(32852, "Mag. Z earth ref.", "MagZearthRef", "uT", 0.15, 0, 255, true, -1, 0);
    row(32853, "Mag. field angle", "MagAngle", "-", 1.0, 0, 255, true, -1, 0);
    // The typeInt is 0 here and for 32857 and 32858, while the speed rows between them have -1.
    row(32854, "BallContact Index", "BallContactIndex", "-", 1.0, 0, 255, true, 0, 0);
    row(32855, "Speed Estination", "SpeedEstimation", "m/s", 1.0, 0, 4, true, -1, 0);
    row(32856, "Speed Estination raw", "SpeedEstimation Raw", "m/s", 1.0, 0, 4, true, -1, 0);
    row(32857, "BallContact All Players", "BallContactAllPlayers", "-", 1.0, 0, 255, true, 0, 0);
    row(32858, "BallContact Player Code", "BallContactPlayerCode", "-", 1.0, 0, 255, true, 0, 0);
    row(32864, "Goniometry Foot", "GoniometryFoot", "degrees", 1.0, 0, 255, true, -1, 0);
    row(32865, "Goniometry Knee", "GoniometryKnee", "degrees", 1.0, 0, 255, true, -1, 0);
    row(32866, "Goniometry X", "GoniometryX", "degrees", 1.0, 0, 255, true, -1, 0);
    // The vector track sits between the scalar ones for X and Y, so the ids of the two axes are
    // two apart. Its 17 components are sampled in components_data().
    row(32867, "GonioMetryVector", "GonioVec", "-", 1.0, 1, 255, true, -1, 17);
    row(32868, "Goniometry Y", "GoniometryY", "degrees", 1.0, 0, 255, true, -1, 0);
    row(32869, "gonio pitch", "GoniometryPitch", "degrees", 1.0, 0, 255, true, -1, 0);
    row(32870, "gonio yaw", "GoniometryYaw", "degrees", 1.0, 0, 255, true, -1, 0);
    row(32871, "gonio roll", "GoniometryRoll", "degrees", 1.0, 0, 255, true, -1, 0);
    row(32928, "Test Track", "TestTrack", "-", 1.0, 0, 255, true, -1, 0);
    row(32944, "Counts Hip X", "CountsHipX", "cp2s", 1.0, 0, 255, true, -1, 0);
    row(32945, "Counts Hip Y", "CountsHipY", "cp2s", 1.0, 0, 255, true, -1, 0);
    row(32946, "Counts Hip Z", "CountsHipZ", "cp2s", 1.0, 0, 255, true, -1, 0);
    row(32947, "Steps per 2s", "StepsPer2s", "steps/2s", 1.0, 0, 0, true, -1, 0);
    // These three heart rate tracks have typeCode 1, where 1552 and 2640 have 0. The only other
    // row with 1 is 32968, and that one is signed.
    row(32948, "Heart Rate", "HeartRate2sAvg", "bpm", 1.0, 0, 1, false, -1, 0);
    row(32949, "Resting Heart Rate", "RestingHeartRate", "bpm", 1.0, 0, 1, false, -1, 0);
    row(32950, "Relative Heart Rate", "RelativeHeartRate", "bpm", 1.0, 0, 1, false, -1, 0);
    row(32951, "Speed", "Speed", "m/s", 1.0, 0, 255, false, -1, 0);
    row(32952, "Distance per Step", "DistancePerStep", "m", 1.0, 0, 255, false, -1, 0);
    row(32954, "Class 2s", "Class2s", "-", 1.0, 0, 0, false, -1, 0);
    row(32955, "Distance Accumulated", "DistanceAccumulated", "m", 1.0, 0, 255, false, -1, 0);
    // With 34 components this is the widest track in the table; its last valid index is 33.
    row(32956, "", "DailyStat", "-", 1.0, 1, 255, true, -1, 34);
    row(32957, "HeartRate Histogramm", "HeartRate Histogramm", "-", 1.0, 0, 255, true, -1, 0);
    row(32958, "Counts Vector Magnitude", "CountsVectorMagnitude", "cp2s", 1.0, 0, 255, true, -1, 0);
    row(32959, "Counts Backpack Vector Sum", "CountsBackPack", "cp2s", 1.0, 0, 255, true, -1, 0);
    row(32960, "Class 60s", "Class60s", "-", 1.0, 0, 0, false, -1, 0);
    row(32961, "PAEE Activity Dependent", "PaeeAcDep.", "kJ/min", 1.0, 0, 255, true, -1, 0);
    row(32962, "", "60sStat", "-", 1.0, 1, 255, true, -1, 11);
    row(32963, "Distance", "DistancePer2s", "m", 1.0, 0, 255, false, -1, 0);
    row(32964, "Total Energy Expenditure", "TotalEnergyExpenditure", "kJ/min", 1.0, 0, 255, true, -1, 0);
    row(32965, "DayChange", "DayChange", "day number", 1.0, 0, 0, true, -1, 0);
    // This track and the next have nine components each, but their component codes and units
    // differ, as the two checks in components_data() show.
    row(32966, "Activity Class", "ActivityClass", "-", 1.0, 1, 255, true, -1, 9);
    row(32967, "PAEE per Activity", "PAEEperActivity", "-", 1.0, 1, 255, true, -1, 9);
    row(32968, "Step Frequency", "StepsPer2sAvg", "steps/2s", 1.0, 0, 1, true, -1, 0);
    row(32969, "HeartRate Zones", "HeartRate Zones", "-", 1.0, 0, 255, true, -1, 0);
    row(32970, "Counts Hip X Target", "CountsHipXTarget", "cp2s", 1.0, 0, 255, false, -1, 0);
    row(32971, "Counts Hip Y Target", "CountsHipYTarget", "cp2s", 1.0, 0, 255, false, -1, 0);
    row(32972, "Counts Hip Z Target", "CountsHipZTarget", "cp2s", 1.0, 0, 255, false, -1, 0);
    row(32973, "Steps per 2s Target", "StepsPer2sTarget", "steps/2s", 1.0, 0, 0, true, -1, 0);
    row(32974, "Counts Hip", "CountsHipRelevant", "cp2s", 1.0, 0, 255, false, -1, 0);
    row(32975, "HR Variability", "HR Variability", "-", 1.0, 1, 255, true, -1, 3);
    // The offset-compensated gyroscope, written by the orientation runs, beside the raw one.
    row(32872, "Gyr. X comp.", "GyrXComp", "deg/s", 1.0, 0, 255, true, -1, 0);
    row(32873, "Gyr. Y comp.", "GyrYComp", "deg/s", 1.0, 0, 255, true, -1, 0);
    row(32874, "Gyr. Z comp.", "GyrZComp", "deg/s", 1.0, 0, 255, true, -1, 0);
    // The order of rows has no effect, because each id is looked up alone. That is why 32872 to
    // 32874 can stand above this line, after 32975.
    row(32976, "Quat 9 Axis Madgwick", "Quat9Mgw", "-", 1.0, 1, 255, true, -1, 4);
    row(32977, "Quat 9 Axis Mahony", "Quat9Mhy", "-", 1.0, 1, 255, true, -1, 4);
    row(32978, "Acceleration Vector Magnitude", "AccVecMag", "-", 1.0, 0, 255, true, -1, 0);
    row(32979, "Magnetometer raw Vector Magnitude", "AccVecMagRaw", "-", 1.0, 0, 255, true, -1, 0);
    row(32980, "Magnetometer compensated Vector Magnitude", "AccVecMagComp", "-", 1.0, 0, 255, true, -1, 0);
    row(32981, "Altitude", "altitude", "m asl", 0.01, 0, 255, true, -1, 0);
    row(32983, "MeasurementHours", "MeasurementHours", "h", 1.0, 0, 255, true, -1, 0);
    row(32984, "DistanceHours", "DistanceHours", "m/h", 1.0, 0, 255, true, -1, 0);
    row(32985, "HR Interpolated", "HR Interpolated", "bpm", 1.0, 0, 0, false, -1, 0);
    row(32988, "Kit Statistics", "KitStats", "-", 1.0, 1, 255, true, -1, 3);
    row(32990, "Vertical Height Diff", "verticalHeightDiff", "m", 1.0, 0, 0, true, -1, 0);
    row(32991, "HR Final", "HR Final", "bpm", 1.0, 0, 0, false, -1, 0);
    row(32992, "Walked Inclination", "WalkedInclination", "m", 1.0, 0, 0, true, -1, 0);
    row(32993, "Walked Declination", "WalkedDeclination", "m", 1.0, 0, 0, true, -1, 0);

    // Enumerators without an entry, and ids between entries or beyond them.
    for (uint id : { 0u, 322u, 1040u, 1041u, 1042u, 1300u, 32808u, 32809u, 32810u, 32811u, 32812u, 32813u, 32821u, 32822u, 32823u, 32824u, 32825u, 32826u, 32859u, 32982u, 32986u, 1u, 65535u, 100000u })
        defaultRow(id);
}

// Looks up one id and compares each field with its row. The casts give both sides of a QCOMPARE
// the same type, which it requires.
void TestTrackTypeInfo::entries()
{
    QFETCH(uint, id);
    QFETCH(QString, displayName);
    QFETCH(QString, shortName);
    QFETCH(QString, unit);
    QFETCH(double, scale);
    QFETCH(int, sampleKind);
    QFETCH(int, typeCode);
    QFETCH(bool, isSigned);
    QFETCH(int, typeInt);
    QFETCH(int, componentCount);

    const TrackTypeInfo info = trackTypeInfo(id);
    // The full id has to come back, also for an unknown one. 100000 does not fit in 16 bits and
    // would return as 34464 if it were cut down on the way.
    QCOMPARE(info.trackId, quint32(id));
    QCOMPARE(info.displayName, displayName);
    QCOMPARE(info.shortName, shortName);
    QCOMPARE(info.unit, unit);
    QCOMPARE(info.scale, scale);
    QCOMPARE(info.sampleKind, sampleKind);
    QCOMPARE(int(info.typeCode), typeCode);
    QCOMPARE(info.isSigned, isSigned);
    QCOMPARE(info.typeInt, typeInt);
    QCOMPARE(info.components.size(), componentCount);
    // Not a column, because the same limit is expected for each id, including those without an
    // entry.
    QCOMPARE(info.maxSamplesPerChunk, 99968);
    // Reached only when all comparisons above hold, since a failed QCOMPARE returns at once. An
    // enumerator whose row fails is therefore reported again as not covered.
    s_coveredIds.insert(id);
}

// Guards against an enumerator being added without an expected result. It works in one direction
// only: a row whose id is not an enumerator goes unnoticed here.
void TestTrackTypeInfo::everyEnumeratorIsCovered()
{
    const QMetaEnum ids = QMetaEnum::fromType<TrackIds::TrackIDs>();
    // The count includes enumerators that share a value. Adding or removing one means changing
    // this number as well as the table above.
    QCOMPARE(ids.keyCount(), 200);
    for (int i = 0; i < ids.keyCount(); ++i) {
        // The key is the failure message, so the output names the enumerator that lacks a row.
        QVERIFY2(s_coveredIds.contains(uint(ids.value(i))), ids.key(i));
        // Enumerator values have to fit in 16 bits without a sign. The table goes further and also
        // tries 100000, which no enumerator may use.
        QVERIFY(ids.value(i) >= 0 && ids.value(i) <= 0xFFFF);
    }
    // The name speaks of a time, but the entry for 32772 is "Jump Height" in cm. These two lines
    // tie the name to that id and unit, so that neither is changed to fit the other.
    QCOMPARE(int(TrackIds::DSP_SQUAT_JUMP_TIME), 32772);
    QCOMPARE(trackTypeInfo(TrackIds::DSP_SQUAT_JUMP_TIME).unit, QString("cm"));
}

// Picks components instead of listing them all: mostly first and last indexes and places where
// width, sign, scale or unit changes. A component that is not listed here is covered only by the
// count in entries_data().
void TestTrackTypeInfo::components_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("code");

    QTest::newRow("acc z") << 275u << 2 << "Z" << 2 << true << 1.0 << "g" << -1;
    // Index 0 is the first component. Its scale of 0.15 and its unit equal those of track 371
    // itself.
    QTest::newRow("mag mpl x") << 371u << 0 << "X" << 2 << true << 0.15 << "uT" << -1;
    QTest::newRow("quaternion a") << 32977u << 0 << "a" << 4 << true << 1.0 << "-" << -1;
    // The component scale is 0.01 although track 1297 has 1.0, so the track's scale cannot stand
    // in for that of its components.
    QTest::newRow("uwb fp power") << 1297u << 1 << "FP Power" << 2 << true << 0.01 << "dBm" << 1;
    QTest::newRow("uwb tag id") << 1297u << 3 << "TAG id" << 2 << false << 1.0 << "-" << 1;
    // Widths are not limited to powers of two: 5 here and 3 for the bed sensor below.
    QTest::newRow("toa timestamp") << 1298u << 0 << "Anchor RX Timestamp" << 5 << false << 1.0 << "-" << 1;
    QTest::newRow("toa sequence") << 1298u << 2 << "Sequence Number" << 2 << false << 1.0 << "-" << 1;
    // The component is in "m", while the track's own unit reads "3D Position".
    QTest::newRow("position z") << 1335u << 2 << "TAG POSITION Z" << 2 << true << 1.0 << "m" << 1;
    QTest::newRow("network first") << 1312u << 0 << "TM Stats" << 1 << false << 1.0 << "packets/s" << -1;
    QTest::newRow("network last") << 1312u << 22 << "Tag 22 Stats" << 1 << false << 1.0 << "packets/s" << -1;
    QTest::newRow("bed sensor 7") << 1793u << 7 << "Sensor7" << 3 << true << 1.0 << "-" << -1;
    QTest::newRow("bed status time") << 2016u << 0 << "Time" << 2 << false << 1.0 << "s" << 1;
    QTest::newRow("bed status mass") << 2017u << 19 << "Mass" << 2 << false << 1.0 << "10g" << 1;
    // Index 21 is the last of 22, so this row fails if a component is dropped from the end or
    // inserted before it.
    QTest::newRow("bed status last") << 2017u << 21 << "ErrorTimer" << 1 << false << 1.0 << "-" << 1;
    QTest::newRow("split length") << 32795u << 5 << "Step Length" << 4 << true << 1.0 << "-" << -1;
    QTest::newRow("gonio alpha") << 32867u << 4 << "DiffShinUpperLeg" << 8 << true << 1.0 << "degrees" << -1;
    // Units are compared character by character, so the spaces in " - " count. The component right
    // after this one has a plain "-".
    QTest::newRow("gonio shin z") << 32867u << 12 << "quatShinZ" << 8 << true << 1.0 << " - " << -1;
    // Indexes 12 and 13 mark the border between the shin and upper leg groups; the latter ends at
    // 16, the last index of the track.
    QTest::newRow("gonio upper w") << 32867u << 13 << "quatUpperLegW" << 8 << true << 1.0 << "-" << -1;
    QTest::newRow("gonio upper z") << 32867u << 16 << "quatUpperLegZ" << 8 << true << 1.0 << " - " << -1;
    QTest::newRow("daily class") << 32956u << 2 << "Inactivity" << 4 << false << 1.0 << "min/class" << -1;
    // Indexes 2, 11 and 28 lie in blocks with three different units: min/class, kJ/min and kJ. A
    // block that is shifted by one shows up as a wrong name even where the unit stays the same.
    QTest::newRow("daily paee avg") << 32956u << 11 << "PAEE avg Inactivity" << 4 << false << 1.0 << "kJ/min" << -1;
    QTest::newRow("daily paee sum") << 32956u << 28 << "PAEE sum Intense Activity" << 4 << false << 1.0 << "kJ" << -1;
    QTest::newRow("daily last") << 32956u << 33 << "Walked Declination" << 4 << false << 1.0 << "m/day" << -1;
    QTest::newRow("minute hr") << 32962u << 0 << "Heart Rate" << 4 << false << 1.0 << "bpm" << 1;
    QTest::newRow("minute backpack") << 32962u << 6 << "Counts Backpack Vector Sum" << 4 << false << 1.0 << "cpm" << -1;
    QTest::newRow("minute last") << 32962u << 10 << "Walked Declination" << 4 << false << 1.0 << "m" << -1;
    QTest::newRow("activity class") << 32966u << 3 << "March With Backpack" << 4 << false << 1.0 << "min/class" << 1;
    QTest::newRow("paee per class") << 32967u << 8 << "PAEE per Class Intense Activity" << 4 << false << 1.0 << "kJ/min" << -1;
    // Signed, unlike "RMSSD" in the same track, so the sign has to be kept per component.
    QTest::newRow("rr differences") << 32975u << 0 << "RR Differences" << 4 << true << 1.0 << "ms" << 1;
    QTest::newRow("rmssd") << 32975u << 2 << "RMSSD" << 4 << false << 1.0 << "ms" << 1;
    QTest::newRow("kit stats") << 32988u << 2 << "Days OK" << 4 << false << 1.0 << "-" << 1;
}

void TestTrackTypeInfo::components()
{
    QFETCH(uint, id);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(bool, isSigned);
    QFETCH(double, scale);
    QFETCH(QString, unit);
    QFETCH(int, code);

    const TrackTypeInfo info = trackTypeInfo(id);
    // Checked first, because at() must not be called with an index past the end. A missing
    // component then fails this row and lets the others run.
    QVERIFY(index < info.components.size());
    // Refers into info, so info has to stay alive until the last comparison.
    const TrackComponentInfo& c = info.components.at(index);
    QCOMPARE(c.name, name);
    QCOMPARE(int(c.width), width);
    QCOMPARE(c.isSigned, isSigned);
    QCOMPARE(c.scale, scale);
    QCOMPARE(c.unit, unit);
    QCOMPARE(int(c.code), code);
}

void TestTrackTypeInfo::copiesAreIndependent()
{
    // Declared outside the inner block so that it outlives the object it is assigned from.
    TrackTypeInfo copy;
    {
        const TrackTypeInfo original = trackTypeInfo(TrackIds::MPU9250_ACC_XYZ_RAW);
        copy = original;
        // Changes the copy while the source still exists. The source must go on reading "X", so
        // the two may not share a list that can be written through either of them.
        copy.components[0].name = "changed";
        QCOMPARE(original.components.at(0).name, QString("X"));
    }
    // The source is gone by now. The copy still has all three components, and the one that was not
    // changed kept its name.
    QCOMPARE(copy.components.size(), 3);
    QCOMPARE(copy.components.at(1).name, QString("Y"));
    // Two ids with separate entries, 275 and 339, are expected to have equal component lists.
    QVERIFY(trackTypeInfo(275).components == trackTypeInfo(339).components);
}

// Supplies a main() with a QCoreApplication and no GUI. The .moc include below is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTrackTypeInfo)
#include "tst_tracktypeinfo.moc"
