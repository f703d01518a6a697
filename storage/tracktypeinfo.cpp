/*
 * Builds the description of a recorded track from its numeric id: display and short name, unit,
 * scale, sample layout and, for vector tracks, a list of named components. A constant table sorted
 * by id supplies the scalar properties, and a switch keyed on the same ids supplies the component
 * lists. A lookup first fills in fallback names, then searches the table, overwrites the fallback
 * on a match and asks for components only if the row is of the vector kind. A new vector track
 * therefore needs both a table row and a switch case. Nothing is cached, so translated names
 * follow the translation in force at each call.
 */
#include "tracktypeinfo.h"

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <iterator>

namespace {

// ADC counts of the ECG front end to millivolts: 2.4 V reference over 2^23 counts.
constexpr double kEcgScale = 2.4 / 8388608.0 * 1000.0;

// One catalogue row. A null short name keeps the default; translated display names go through the
// "QObject" context of the translation catalogue.
struct Entry
{
    // Search key of the table. It has to be unsigned, because ids such as 32769 lie above the
    // signed 16-bit maximum of 32767. Lookups pass a wider uint, so a request above 65535 can
    // match no row and gets the fallback description.
    quint16 id;
    // Source text in English. For translated rows it is also the lookup key in the translation
    // catalogue, so rewording it here detaches the row from its existing translations until the
    // catalogue is updated.
    const char* displayName;
    // Chooses between a catalogue lookup and the literal text. QT_TRANSLATE_NOOP only marks a
    // string for extraction and leaves it unchanged, so the marker and this flag have to be set
    // together: the marker puts the text in the catalogue, the flag causes it to be looked up.
    bool translated;
    // Never translated, so it stays the same in every language. It is not a unique key: ids 272,
    // 336 and 2576 all carry "AccX", and only the id tells them apart.
    const char* shortName;
    const char* unit;
    // Factor from the stored number to the unit of the row. With 0.01 and "mbar", a stored 101325
    // stands for 1013.25 mbar. For vector tracks the components carry their own factors, and this
    // one is not passed on to them.
    double scale;
    // Decides whether components are built. The rows with kind 1 are exactly the ids that have a
    // case in componentsFor; rows of kind 0, 2 or 3 have none there and end up with an empty
    // component list.
    qint32 sampleKind;
    // Copied to the result without being interpreted here. Many rows use 255, the top of the
    // quint8 range, so a signed 8-bit type could not hold it.
    quint8 typeCode;
    // Describes the track as a whole. Components state their own signedness and can differ from
    // it: row 1297 is signed, yet its "Noise Level" and "TAG id" components are unsigned.
    bool isSigned;
    // Passed through unchanged; no decision in the lookup depends on it. It needs a signed type
    // because many rows hold -1.
    qint32 typeInt;
};

// Sorted by id.
const Entry kEntries[] = {
    { 272, QT_TRANSLATE_NOOP("QObject", "Acc. X"), true, "AccX", "g", 1.0, 0, 255, true, -1 },
    { 273, QT_TRANSLATE_NOOP("QObject", "Acc. Y"), true, "AccY", "g", 1.0, 0, 255, true, -1 },
    { 274, QT_TRANSLATE_NOOP("QObject", "Acc. Z"), true, "AccZ", "g", 1.0, 0, 255, true, -1 },
    { 275, QT_TRANSLATE_NOOP("QObject", "Acceleration"), true, nullptr, "g", 1.0, 1, 255, true, -1 },
    { 288, QT_TRANSLATE_NOOP("QObject", "Gyr. X"), true, "GyrX", "deg/s", 1.0, 0, 255, true, -1 },
    { 289, QT_TRANSLATE_NOOP("QObject", "Gyr. Y"), true, "GyrY", "deg/s", 1.0, 0, 255, true, -1 },
    { 290, QT_TRANSLATE_NOOP("QObject", "Gyr. Z"), true, "GyrZ", "deg/s", 1.0, 0, 255, true, -1 },
    { 291, QT_TRANSLATE_NOOP("QObject", "Rotation"), true, nullptr, "deg/s", 1.0, 1, 255, true, -1 },
    { 304, QT_TRANSLATE_NOOP("QObject", "Mag. X"), true, "MagX", "uT", 0.15, 0, 255, true, -1 },
    { 305, QT_TRANSLATE_NOOP("QObject", "Mag. Y"), true, "MagY", "uT", 0.15, 0, 255, true, -1 },
    { 306, QT_TRANSLATE_NOOP("QObject", "Mag. Z"), true, "MagZ", "uT", 0.15, 0, 255, true, -1 },
    { 307, QT_TRANSLATE_NOOP("QObject", "Magnetic Field"), true, nullptr, "uT", 0.15, 1, 255, true, -1 },
    { 320, QT_TRANSLATE_NOOP("QObject", "Quat 6 Axis DMP"), true, "Quat6DMP", "-", 1.0, 1, 255, true, -1 },
    { 321, QT_TRANSLATE_NOOP("QObject", "Quat 9 Axis MPL"), true, "Quat9MPL", "-", 1.0, 1, 255, true, -1 },
    { 336, QT_TRANSLATE_NOOP("QObject", "Acc. X MPL"), true, "AccX", "g", 1.0, 0, 255, true, -1 },
    { 337, QT_TRANSLATE_NOOP("QObject", "Acc. Y MPL"), true, "AccY", "g", 1.0, 0, 255, true, -1 },
    { 338, QT_TRANSLATE_NOOP("QObject", "Acc. Z MPL"), true, "AccZ", "g", 1.0, 0, 255, true, -1 },
    { 339, QT_TRANSLATE_NOOP("QObject", "Acceleration MPL"), true, nullptr, "g", 1.0, 1, 255, true, -1 },
    { 352, QT_TRANSLATE_NOOP("QObject", "Gyr. X MPL"), true, "GyrX", "deg/s", 1.0, 0, 255, true, -1 },
    { 353, QT_TRANSLATE_NOOP("QObject", "Gyr. Y MPL"), true, "GyrY", "deg/s", 1.0, 0, 255, true, -1 },
    { 354, QT_TRANSLATE_NOOP("QObject", "Gyr. Z MPL"), true, "GyrZ", "deg/s", 1.0, 0, 255, true, -1 },
    { 355, QT_TRANSLATE_NOOP("QObject", "Rotation MPL"), true, nullptr, "deg/s", 1.0, 1, 255, true, -1 },
    { 368, QT_TRANSLATE_NOOP("QObject", "Mag. X MPL"), true, "MagX", "uT", 0.15, 0, 255, true, -1 },
    { 369, QT_TRANSLATE_NOOP("QObject", "Mag. Y MPL"), true, "MagY", "uT", 0.15, 0, 255, true, -1 },
    { 370, QT_TRANSLATE_NOOP("QObject", "Mag. Z MPL"), true, "MagZ", "uT", 0.15, 0, 255, true, -1 },
    { 371, QT_TRANSLATE_NOOP("QObject", "Magnetic Field MPL"), true, nullptr, "uT", 0.15, 1, 255, true, -1 },
    { 384, QT_TRANSLATE_NOOP("QObject", "Quat Mad 6 Axis MPU"), true, "Quat6MPU_MAD", "-", 1.0, 1, 255, true, -1 },
    { 385, QT_TRANSLATE_NOOP("QObject", "Quat Mah 6 Axis MPU"), true, "Quat6MPU_MAH", "-", 1.0, 1, 255, true, -1 },
    { 528, QT_TRANSLATE_NOOP("QObject", "Pressure"), true, "pressure", "mbar", 0.01, 0, 0, true, -1 },
    { 529, QT_TRANSLATE_NOOP("QObject", "Temperature"), true, "temperature", "celsius", 0.01, 0, 255, true, -1 },
    { 530, QT_TRANSLATE_NOOP("QObject", "Altitude"), true, "altitude", "m asl", 0.01, 0, 255, true, -1 },
    { 543, QT_TRANSLATE_NOOP("QObject", "Pressure Median"), true, "pressure median", "mbar", 0.01, 0, 0, true, -1 },
    { 544, QT_TRANSLATE_NOOP("QObject", "Pressure Filt"), true, "pressure", "mbar", 0.01, 0, 0, true, -1 },
    { 784, QT_TRANSLATE_NOOP("QObject", "Battery Voltage"), true, "battVoltage", "mV", 1.0, 0, 0, true, -1 },
    { 785, QT_TRANSLATE_NOOP("QObject", "Charging State"), true, "chargeState", "isCharging", 1.0, 0, 255, true, -1 },
    { 786, QT_TRANSLATE_NOOP("QObject", "Battery Charge Current"), true, "chargeCurrent", "mA", 1.0, 0, 0, true, -1 },
    { 816, QT_TRANSLATE_NOOP("QObject", "ADC Value Channel 3"), true, "ADCvalueCH3", "value@3V3ref", 1.0, 0, 255, true, -1 },
    { 832, QT_TRANSLATE_NOOP("QObject", "ADC Value Channel 4"), true, "ADCvalueCH4", "value@3V3ref", 1.0, 0, 255, true, -1 },
    { 848, QT_TRANSLATE_NOOP("QObject", "Freq Chnl0"), true, "Frq0", "Hz", 1.0, 0, 0, true, -1 },
    { 864, QT_TRANSLATE_NOOP("QObject", "Freq Chnl1"), true, "Frq1", "Samples", 1.0, 0, 0, true, -1 },
    { 880, QT_TRANSLATE_NOOP("QObject", "Freq Chnl2"), true, "Frq2", "Samples", 1.0, 0, 0, true, -1 },
    { 1296, "DecaRange", false, "Range", "m", 1.0, 0, 255, true, -1 },
    { 1297, QT_TRANSLATE_NOOP("QObject", "UWB Stats"), true, "DecaStats", "dBm", 1.0, 1, 255, true, -1 },
    { 1298, QT_TRANSLATE_NOOP("QObject", "Decawave TOA"), true, "DecaTOA", "Time Of Arrival", 1.0, 1, 255, true, -1 },
    { 1299, "TDOA", false, "TDOA", "-", 1.0, 0, 0, true, -1 },
    { 1301, QT_TRANSLATE_NOOP("QObject", "Decawave Position"), true, "DecaPosition", "3D Position", 1.0, 1, 255, true, -1 },
    { 1302, QT_TRANSLATE_NOOP("QObject", "Decawave Position Median"), true, "DecaPositionMedian", "3D Position", 1.0, 1, 255, true, -1 },
    { 1306, QT_TRANSLATE_NOOP("QObject", "Payload"), true, "DecaTOApayload", "Raw Payload", 1.0, 2, 255, true, -1 },
    { 1312, QT_TRANSLATE_NOOP("QObject", "Decawave Network Stats"), true, "DecawaveNetworkStats", "", 1.0, 1, 255, true, -1 },
    { 1313, QT_TRANSLATE_NOOP("QObject", "Decawave Position Ref 1"), true, "DecaPosition", "3D Position", 1.0, 1, 255, true, -1 },
    { 1314, QT_TRANSLATE_NOOP("QObject", "Decawave Position Ref 2"), true, "DecaPosition", "3D Position", 1.0, 1, 255, true, -1 },
    { 1315, QT_TRANSLATE_NOOP("QObject", "Decawave Position Ref 3"), true, "DecaPosition", "3D Position", 1.0, 1, 255, true, -1 },
    { 1316, QT_TRANSLATE_NOOP("QObject", "Decawave Position Ref 4"), true, "DecaPosition", "3D Position", 1.0, 1, 255, true, -1 },
    { 1317, QT_TRANSLATE_NOOP("QObject", "Decawave Position Ref 5"), true, "DecaPosition", "3D Position", 1.0, 1, 255, true, -1 },
    { 1318, QT_TRANSLATE_NOOP("QObject", "Decawave Position Ref 6"), true, "DecaPosition", "3D Position", 1.0, 1, 255, true, -1 },
    { 1319, QT_TRANSLATE_NOOP("QObject", "Decawave Position Median Ref 1"), true, "DecaPositionMedian", "3D Position", 1.0, 1, 255, true, -1 },
    { 1320, QT_TRANSLATE_NOOP("QObject", "Decawave Position Median Ref 2"), true, "DecaPositionMedian", "3D Position", 1.0, 1, 255, true, -1 },
    { 1321, QT_TRANSLATE_NOOP("QObject", "Decawave Position Median Ref 3"), true, "DecaPositionMedian", "3D Position", 1.0, 1, 255, true, -1 },
    { 1328, QT_TRANSLATE_NOOP("QObject", "Decawave Position Median Ref 4"), true, "DecaPositionMedian", "3D Position", 1.0, 1, 255, true, -1 },
    { 1329, QT_TRANSLATE_NOOP("QObject", "Decawave Position Median Ref 5"), true, "DecaPositionMedian", "3D Position", 1.0, 1, 255, true, -1 },
    { 1330, QT_TRANSLATE_NOOP("QObject", "Decawave Position Median Ref 6"), true, "DecaPositionMedian", "3D Position", 1.0, 1, 255, true, -1 },
    { 1331, QT_TRANSLATE_NOOP("QObject", "Speed Calculation Deca"), true, "SpeedFromDecaPosition", "m/s", 1.0, 0, 4, true, -1 },
    { 1332, QT_TRANSLATE_NOOP("QObject", "Sprints Detection Deca"), true, "SprintsDetection", "m/s", 1.0, 0, 4, true, -1 },
    { 1333, QT_TRANSLATE_NOOP("QObject", "Decawave Position All references"), true, "DecaPosition", "3D Position", 1.0, 1, 255, true, -1 },
    { 1334, QT_TRANSLATE_NOOP("QObject", "Decawave Position smoothed median"), true, "DecaPosition", "3D Position", 1.0, 1, 255, true, -1 },
    { 1335, QT_TRANSLATE_NOOP("QObject", "Decawave Position smoothed median average"), true, "DecaPosition", "3D Position", 1.0, 1, 255, true, -1 },
    { 1552, "Heart Rate", false, "HeartRate", "bpm", 1.0, 0, 0, false, -1 },
    { 1553, "RR Interval", false, "RRInterval", "ms", 1.0, 0, 0, false, -1 },
    { 1792, QT_TRANSLATE_NOOP("QObject", "Darnow BedSensor Raw"), true, "DarnowBedSensor", "", 1.0, 1, 255, true, 0 },
    { 1793, QT_TRANSLATE_NOOP("QObject", "Darnow BedSensor"), true, "DarnowBedSensor", "", 1.0, 1, 255, true, 0 },
    { 1794, QT_TRANSLATE_NOOP("QObject", "Position, COM x"), true, "CenterOfMassX", "mm", 1.0, 0, 255, true, 50 },
    { 1795, QT_TRANSLATE_NOOP("QObject", "Position Mean"), true, "PositionMean", "-", 1.0, 0, 255, true, 50 },
    { 1796, QT_TRANSLATE_NOOP("QObject", "Position Variance"), true, "PositionVariance", "-", 1.0, 0, 255, true, 50 },
    { 1797, QT_TRANSLATE_NOOP("QObject", "Total Force"), true, "TotalForce", "-", 1.0, 0, 255, true, 50 },
    { 1798, QT_TRANSLATE_NOOP("QObject", "Force Mean"), true, "PositionMean", "-", 1.0, 0, 255, true, 50 },
    { 1799, QT_TRANSLATE_NOOP("QObject", "Force Variance"), true, "PositionVariance", "-", 1.0, 0, 255, true, 50 },
    { 1800, QT_TRANSLATE_NOOP("QObject", "Position Mean 60s"), true, "PositionMean60s", "-", 1.0, 0, 255, true, 3000 },
    { 1801, QT_TRANSLATE_NOOP("QObject", "Position Variance 60s"), true, "PositionVariance60s", "-", 1.0, 0, 255, true, 3000 },
    { 1802, QT_TRANSLATE_NOOP("QObject", "Force Mean 60s"), true, "PositionMean60s", "-", 1.0, 0, 255, true, 3000 },
    { 1803, QT_TRANSLATE_NOOP("QObject", "Force Variance 60s"), true, "PositionVariance60s", "-", 1.0, 0, 255, true, 3000 },
    { 1804, QT_TRANSLATE_NOOP("QObject", "State green"), true, "StateGreen", "-", 1.0, 0, 255, true, 3000 },
    { 1805, QT_TRANSLATE_NOOP("QObject", "State orange"), true, "StateOrange", "-", 1.0, 0, 255, true, 3000 },
    { 1806, QT_TRANSLATE_NOOP("QObject", "State red"), true, "StateRed", "-", 1.0, 0, 255, true, 3000 },
    { 1807, QT_TRANSLATE_NOOP("QObject", "State"), true, "State", "-", 1.0, 0, 255, true, 3000 },
    { 1808, QT_TRANSLATE_NOOP("QObject", "Bed Empty"), true, "BedEmpty", "-", 1.0, 0, 255, true, 3000 },
    { 1820, QT_TRANSLATE_NOOP("QObject", "Relevant Movements"), true, "RelevantMovements", "-", 1.0, 0, 255, true, -1 },
    { 1821, QT_TRANSLATE_NOOP("QObject", "Irrelevant Movements"), true, "IrrelevantMovements", "-", 1.0, 0, 255, true, -1 },
    { 1822, QT_TRANSLATE_NOOP("QObject", "System Error"), true, "System Error", "-", 1.0, 0, 255, true, 3000 },
    { 2016, "Darnow", false, "Darnow", "-", 1.0, 1, 255, true, 3000 },
    { 2017, "Darnow", false, "Darnow", "-", 1.0, 1, 255, true, 3000 },
    { 2049, "User Tag One", false, "UserTagOne", "-", 1.0, 3, 255, true, 0 },
    { 2050, "Statistic user tag one", false, "StatUserTagOne", "-", 1.0, 3, 255, true, 0 },
    { 2305, "ECG Channel1", false, "EcgChannel1", "mv", kEcgScale, 0, 255, true, -1 },
    { 2306, "ECG Channel2", false, "EcgChannel2", "mv", kEcgScale, 0, 255, true, -1 },
    { 2307, "ECG Channel3", false, "EcgChannel3", "mv", kEcgScale, 0, 255, true, -1 },
    { 2308, "ECG Channel4", false, "EcgChannel4", "mv", kEcgScale, 0, 255, true, -1 },
    { 2309, "ECG Channel5", false, "EcgChannel5", "mv", kEcgScale, 0, 255, true, -1 },
    { 2576, QT_TRANSLATE_NOOP("QObject", "Acc. X"), true, "AccX", "g", 1.0, 0, 255, true, -1 },
    { 2577, QT_TRANSLATE_NOOP("QObject", "Acc. Y"), true, "AccY", "g", 1.0, 0, 255, true, -1 },
    { 2578, QT_TRANSLATE_NOOP("QObject", "Acc. Z"), true, "AccZ", "g", 1.0, 0, 255, true, -1 },
    { 2579, "Acceleration Vector Magnitude", false, "AccVecMag", "-", 1.0, 0, 255, true, -1 },
    { 2592, QT_TRANSLATE_NOOP("QObject", "Gyr. X"), true, "GyrX", "deg/s", 1.0, 0, 255, true, -1 },
    { 2593, QT_TRANSLATE_NOOP("QObject", "Gyr. Y"), true, "GyrY", "deg/s", 1.0, 0, 255, true, -1 },
    { 2594, QT_TRANSLATE_NOOP("QObject", "Gyr. Z"), true, "GyrZ", "deg/s", 1.0, 0, 255, true, -1 },
    { 2608, QT_TRANSLATE_NOOP("QObject", "Mag. X"), true, "MagX", "uT", 0.15, 0, 255, true, -1 },
    { 2609, QT_TRANSLATE_NOOP("QObject", "Mag. Y"), true, "MagY", "uT", 0.15, 0, 255, true, -1 },
    { 2610, QT_TRANSLATE_NOOP("QObject", "Mag. Z"), true, "MagZ", "uT", 0.15, 0, 255, true, -1 },
    { 2624, QT_TRANSLATE_NOOP("QObject", "Position Longitude"), true, "gpsLong", "-", 1.0, 0, 255, true, -1 },
    { 2625, QT_TRANSLATE_NOOP("QObject", "Position Latitude"), true, "gpsLat", "-", 1.0, 0, 255, true, -1 },
    { 2626, QT_TRANSLATE_NOOP("QObject", "Position Speed"), true, "gpsSpeed", "-", 1.0, 0, 255, true, -1 },
    { 2627, QT_TRANSLATE_NOOP("QObject", "Position Altitude"), true, "gpsAlt", "-", 1.0, 0, 255, true, -1 },
    { 2640, "Heart Rate", false, "HeartRate", "bpm", 1.0, 0, 0, false, -1 },
    { 32769, QT_TRANSLATE_NOOP("QObject", "UserAlgo0"), true, "UsrAlgoChnl0", "?", 1.0, 0, 255, true, -1 },
    { 32770, QT_TRANSLATE_NOOP("QObject", "UserAlgo1"), true, "UsrAlgoChnl1", "?", 1.0, 0, 255, true, -1 },
    { 32771, QT_TRANSLATE_NOOP("QObject", "UserAlgo2"), true, "UsrAlgoChnl2", "?", 1.0 / 2048.0, 0, 255, true, -1 },
    { 32772, QT_TRANSLATE_NOOP("QObject", "Jump Height"), true, "JumpHeight", "cm", 1.0, 0, 255, true, -1 },
    { 32773, QT_TRANSLATE_NOOP("QObject", "Jump State"), true, "JumpState", "State", 1.0, 0, 0, true, -1 },
    { 32788, QT_TRANSLATE_NOOP("QObject", "Ground Contact Time"), true, "GCT", "ms", 1.0, 0, 0, true, -1 },
    { 32789, QT_TRANSLATE_NOOP("QObject", "Ground Contact Time State"), true, "GCTState", "State", 1.0, 0, 0, true, -1 },
    { 32790, QT_TRANSLATE_NOOP("QObject", "Ground Contact Time Time"), true, "GCTTime", "s", 1.0, 0, 0, true, -1 },
    { 32791, QT_TRANSLATE_NOOP("QObject", "Stride Length Device"), true, "SL_Dev", "m", 1.0, 0, 255, true, -1 },
    { 32792, QT_TRANSLATE_NOOP("QObject", "Stride Length Left"), true, "SL_L", "m", 1.0, 0, 255, true, -1 },
    { 32793, QT_TRANSLATE_NOOP("QObject", "Stride Length Right"), true, "SL_R", "m", 1.0, 0, 255, true, -1 },
    { 32794, QT_TRANSLATE_NOOP("QObject", "Stride Length"), true, "SL", "m", 1.0, 0, 255, true, -1 },
    { 32795, QT_TRANSLATE_NOOP("QObject", "Split Based Values"), true, "", "-", 1.0, 1, 255, true, -1 },
    { 32801, QT_TRANSLATE_NOOP("QObject", "Toe Off"), true, "ToeOff", "-", 1.0, 0, 0, true, -1 },
    { 32802, QT_TRANSLATE_NOOP("QObject", "Impact"), true, "Impact", "-", 1.0, 0, 0, true, -1 },
    { 32803, QT_TRANSLATE_NOOP("QObject", "Ground Contact Time Left"), true, "GCT Left", "ms", 1.0, 0, 0, true, -1 },
    { 32804, QT_TRANSLATE_NOOP("QObject", "Ground Contact Time Right"), true, "GCT Right", "ms", 1.0, 0, 0, true, -1 },
    { 32805, QT_TRANSLATE_NOOP("QObject", "Ground Contact Time V2"), true, "GCT", "ms", 1.0, 0, 0, true, -1 },
    { 32806, QT_TRANSLATE_NOOP("QObject", "Ground Contact Time State V2"), true, "GCTState", "State", 1.0, 0, 0, true, -1 },
    { 32807, QT_TRANSLATE_NOOP("QObject", "Ground Contact Time Time V2"), true, "GCTTime", "s", 1.0, 0, 0, true, -1 },
    { 32816, "Cadence", false, "Cadence", "rpm", 1.0, 0, 255, true, -1 },
    { 32817, "Torque", false, "Torque", "Nm", 1.0, 0, 255, true, -1 },
    { 32818, "Speed", false, "Speed", "km/h", 1.0, 0, 255, true, -1 },
    { 32819, "Power", false, "Power", "watt", 1.0, 0, 255, true, -1 },
    { 32820, "Average Power per rotation", false, "AvgPowerPerRotation", "watt", 1.0, 0, 255, true, -1 },
    { 32832, QT_TRANSLATE_NOOP("QObject", "Mag. X comp."), true, "MagX", "uT", 0.15, 0, 255, true, -1 },
    { 32833, QT_TRANSLATE_NOOP("QObject", "Mag. Y comp."), true, "MagY", "uT", 0.15, 0, 255, true, -1 },
    { 32834, QT_TRANSLATE_NOOP("QObject", "Mag. Z comp."), true, "MagZ", "uT", 0.15, 0, 255, true, -1 },
    { 32835, QT_TRANSLATE_NOOP("QObject", "Mag. X ideal"), true, "MagXideal", "uT", 0.15, 0, 255, true, -1 },
    { 32836, QT_TRANSLATE_NOOP("QObject", "Mag. Y ideal"), true, "MagYideal", "uT", 0.15, 0, 255, true, -1 },
    { 32837, QT_TRANSLATE_NOOP("QObject", "Mag. Z ideal"), true, "MagZideal", "uT", 0.15, 0, 255, true, -1 },
    { 32838, QT_TRANSLATE_NOOP("QObject", "Acc. X earth ref."), true, "AccXEarthRef", "g", 1.0, 0, 255, true, -1 },
    { 32839, QT_TRANSLATE_NOOP("QObject", "Acc. Y earth ref."), true, "AccYEarthRef", "g", 1.0, 0, 255, true, -1 },
    { 32840, QT_TRANSLATE_NOOP("QObject", "Acc. Z earth ref."), true, "AccZEarthRef", "g", 1.0, 0, 255, true, -1 },
    { 32841, QT_TRANSLATE_NOOP("QObject", "Gyr. X earth ref."), true, "GyrXearthRef", "deg/s", 1.0, 0, 255, true, -1 },
    { 32848, QT_TRANSLATE_NOOP("QObject", "Gyr. Y earth ref."), true, "GyrYearthRef", "deg/s", 1.0, 0, 255, true, -1 },
    { 32849, QT_TRANSLATE_NOOP("QObject", "Gyr. Z earth ref."), true, "GyrZearthRef", "deg/s", 1.0, 0, 255, true, -1 },
    { 32850, QT_TRANSLATE_NOOP("QObject", "Mag. X earth ref."), true, "MagXearthRef", "uT", 0.15, 0, 255, true, -1 },
    { 32851, QT_TRANSLATE_NOOP("QObject", "Mag. Y earth ref."), true, "MagYearthRef", "uT", 0.15, 0, 255, true, -1 },
    { 32852, QT_TRANSLATE_NOOP("QObject", "Mag. Z earth ref."), true, "MagZearthRef", "uT", 0.15, 0, 255, true, -1 },
    { 32853, QT_TRANSLATE_NOOP("QObject", "Mag. field angle"), true, "MagAngle", "-", 1.0, 0, 255, true, -1 },
    { 32854, "BallContact Index", false, "BallContactIndex", "-", 1.0, 0, 255, true, 0 },
    { 32855, QT_TRANSLATE_NOOP("QObject", "Speed Estination"), true, "SpeedEstimation", "m/s", 1.0, 0, 4, true, -1 },
    { 32856, QT_TRANSLATE_NOOP("QObject", "Speed Estination raw"), true, "SpeedEstimation Raw", "m/s", 1.0, 0, 4, true, -1 },
    { 32857, "BallContact All Players", false, "BallContactAllPlayers", "-", 1.0, 0, 255, true, 0 },
    { 32858, "BallContact Player Code", false, "BallContactPlayerCode", "-", 1.0, 0, 255, true, 0 },
    { 32864, "Goniometry Foot", false, "GoniometryFoot", "degrees", 1.0, 0, 255, true, -1 },
    { 32865, "Goniometry Knee", false, "GoniometryKnee", "degrees", 1.0, 0, 255, true, -1 },
    { 32866, "Goniometry X", false, "GoniometryX", "degrees", 1.0, 0, 255, true, -1 },
    { 32867, "GonioMetryVector", false, "GonioVec", "-", 1.0, 1, 255, true, -1 },
    { 32868, "Goniometry Y", false, "GoniometryY", "degrees", 1.0, 0, 255, true, -1 },
    { 32869, "gonio pitch", false, "GoniometryPitch", "degrees", 1.0, 0, 255, true, -1 },
    { 32870, "gonio yaw", false, "GoniometryYaw", "degrees", 1.0, 0, 255, true, -1 },
    { 32871, "gonio roll", false, "GoniometryRoll", "degrees", 1.0, 0, 255, true, -1 },
    { 32872, QT_TRANSLATE_NOOP("QObject", "Gyr. X comp."), true, "GyrXComp", "deg/s", 1.0, 0, 255, true, -1 },
    { 32873, QT_TRANSLATE_NOOP("QObject", "Gyr. Y comp."), true, "GyrYComp", "deg/s", 1.0, 0, 255, true, -1 },
    { 32874, QT_TRANSLATE_NOOP("QObject", "Gyr. Z comp."), true, "GyrZComp", "deg/s", 1.0, 0, 255, true, -1 },
    { 32928, "Test Track", false, "TestTrack", "-", 1.0, 0, 255, true, -1 },
    { 32944, "Counts Hip X", false, "CountsHipX", "cp2s", 1.0, 0, 255, true, -1 },
    { 32945, "Counts Hip Y", false, "CountsHipY", "cp2s", 1.0, 0, 255, true, -1 },
    { 32946, "Counts Hip Z", false, "CountsHipZ", "cp2s", 1.0, 0, 255, true, -1 },
    { 32947, "Steps per 2s", false, "StepsPer2s", "steps/2s", 1.0, 0, 0, true, -1 },
    { 32948, "Heart Rate", false, "HeartRate2sAvg", "bpm", 1.0, 0, 1, false, -1 },
    { 32949, "Resting Heart Rate", false, "RestingHeartRate", "bpm", 1.0, 0, 1, false, -1 },
    { 32950, "Relative Heart Rate", false, "RelativeHeartRate", "bpm", 1.0, 0, 1, false, -1 },
    { 32951, "Speed", false, "Speed", "m/s", 1.0, 0, 255, false, -1 },
    { 32952, "Distance per Step", false, "DistancePerStep", "m", 1.0, 0, 255, false, -1 },
    { 32954, "Class 2s", false, "Class2s", "-", 1.0, 0, 0, false, -1 },
    { 32955, "Distance Accumulated", false, "DistanceAccumulated", "m", 1.0, 0, 255, false, -1 },
    { 32956, "", false, "DailyStat", "-", 1.0, 1, 255, true, -1 },
    { 32957, "HeartRate Histogramm", false, "HeartRate Histogramm", "-", 1.0, 0, 255, true, -1 },
    { 32958, "Counts Vector Magnitude", false, "CountsVectorMagnitude", "cp2s", 1.0, 0, 255, true, -1 },
    { 32959, "Counts Backpack Vector Sum", false, "CountsBackPack", "cp2s", 1.0, 0, 255, true, -1 },
    { 32960, "Class 60s", false, "Class60s", "-", 1.0, 0, 0, false, -1 },
    { 32961, "PAEE Activity Dependent", false, "PaeeAcDep.", "kJ/min", 1.0, 0, 255, true, -1 },
    { 32962, "", false, "60sStat", "-", 1.0, 1, 255, true, -1 },
    { 32963, "Distance", false, "DistancePer2s", "m", 1.0, 0, 255, false, -1 },
    { 32964, "Total Energy Expenditure", false, "TotalEnergyExpenditure", "kJ/min", 1.0, 0, 255, true, -1 },
    { 32965, "DayChange", false, "DayChange", "day number", 1.0, 0, 0, true, -1 },
    { 32966, "Activity Class", false, "ActivityClass", "-", 1.0, 1, 255, true, -1 },
    { 32967, "PAEE per Activity", false, "PAEEperActivity", "-", 1.0, 1, 255, true, -1 },
    { 32968, "Step Frequency", false, "StepsPer2sAvg", "steps/2s", 1.0, 0, 1, true, -1 },
    { 32969, "HeartRate Zones", false, "HeartRate Zones", "-", 1.0, 0, 255, true, -1 },
    { 32970, "Counts Hip X Target", false, "CountsHipXTarget", "cp2s", 1.0, 0, 255, false, -1 },
    { 32971, "Counts Hip Y Target", false, "CountsHipYTarget", "cp2s", 1.0, 0, 255, false, -1 },
    { 32972, "Counts Hip Z Target", false, "CountsHipZTarget", "cp2s", 1.0, 0, 255, false, -1 },
    { 32973, "Steps per 2s Target", false, "StepsPer2sTarget", "steps/2s", 1.0, 0, 0, true, -1 },
    { 32974, "Counts Hip", false, "CountsHipRelevant", "cp2s", 1.0, 0, 255, false, -1 },
    { 32975, "HR Variability", false, "HR Variability", "-", 1.0, 1, 255, true, -1 },
    { 32976, QT_TRANSLATE_NOOP("QObject", "Quat 9 Axis Madgwick"), true, "Quat9Mgw", "-", 1.0, 1, 255, true, -1 },
    { 32977, QT_TRANSLATE_NOOP("QObject", "Quat 9 Axis Mahony"), true, "Quat9Mhy", "-", 1.0, 1, 255, true, -1 },
    { 32978, "Acceleration Vector Magnitude", false, "AccVecMag", "-", 1.0, 0, 255, true, -1 },
    { 32979, "Magnetometer raw Vector Magnitude", false, "AccVecMagRaw", "-", 1.0, 0, 255, true, -1 },
    { 32980, "Magnetometer compensated Vector Magnitude", false, "AccVecMagComp", "-", 1.0, 0, 255, true, -1 },
    { 32981, QT_TRANSLATE_NOOP("QObject", "Altitude"), true, "altitude", "m asl", 0.01, 0, 255, true, -1 },
    { 32983, "MeasurementHours", false, "MeasurementHours", "h", 1.0, 0, 255, true, -1 },
    { 32984, "DistanceHours", false, "DistanceHours", "m/h", 1.0, 0, 255, true, -1 },
    { 32985, "HR Interpolated", false, "HR Interpolated", "bpm", 1.0, 0, 0, false, -1 },
    { 32988, "Kit Statistics", false, "KitStats", "-", 1.0, 1, 255, true, -1 },
    { 32990, QT_TRANSLATE_NOOP("QObject", "Vertical Height Diff"), true, "verticalHeightDiff", "m", 1.0, 0, 0, true, -1 },
    { 32991, "HR Final", false, "HR Final", "bpm", 1.0, 0, 0, false, -1 },
    { 32992, QT_TRANSLATE_NOOP("QObject", "Walked Inclination"), true, "WalkedInclination", "m", 1.0, 0, 0, true, -1 },
    { 32993, QT_TRANSLATE_NOOP("QObject", "Walked Declination"), true, "WalkedDeclination", "m", 1.0, 0, 0, true, -1 },
};

// Looks a text up at run time in the "QObject" context, the same context the QT_TRANSLATE_NOOP
// markers name. If the two differed, the extracted strings would never be found. Callers pass
// marked literals or table strings, since the extraction tool cannot see a text that arrives
// through a variable.
QString tr(const char* text)
{
    // Qt returns the source text when no installed translator knows it, so a missing translation
    // shows the English name rather than an empty one.
    return QCoreApplication::translate("QObject", text);
}

// Activity classes 0..8 of the activity analysis.
QStringList activityClassNames()
{
    // The position in this list is the class number, for example index 2 for "Walking" and index 6
    // for "Running". The daily statistics and the tracks 32966 and 32967 all derive their
    // component order from it, so inserting or reordering a name shifts the meaning of their
    // components.
    return { tr(QT_TRANSLATE_NOOP("QObject", "Inactivity")),
             tr(QT_TRANSLATE_NOOP("QObject", "Low Activity")),
             tr(QT_TRANSLATE_NOOP("QObject", "Walking")),
             tr(QT_TRANSLATE_NOOP("QObject", "March With Backpack")),
             tr(QT_TRANSLATE_NOOP("QObject", "Material Handling")),
             tr(QT_TRANSLATE_NOOP("QObject", "Moderate Activity")),
             tr(QT_TRANSLATE_NOOP("QObject", "Running")),
             tr(QT_TRANSLATE_NOOP("QObject", "Sport")),
             tr(QT_TRANSLATE_NOOP("QObject", "Intense Activity")) };
}

using Components = QVector<TrackComponentInfo>;

// Appends one component per name, in the given order, all sharing the same width, signedness,
// scale, unit and code. It never clears the list, so a layout with mixed properties is built by
// calling it several times in component order, as track 1297 does for its signed and unsigned
// halves.
void addAll(Components& list, const QStringList& names, quint8 width, bool isSigned, double scale,
            const QString& unit, qint16 code = -1)
{
    // An empty name list leaves the target untouched. Position in the list is the only ordering a
    // component has here, so the names have to arrive in their intended sequence.
    for (const QString& name : names)
        list.append(TrackComponentInfo(width, isSigned, scale, name, unit, code));
}

// Builds a run of components whose names differ only by a number placed between prefix and suffix.
// For example, prefix "Tag ", range 1 to 22 and suffix " Stats" give "Tag 1 Stats" up to "Tag 22
// Stats". Scale is fixed at 1.0 and the code is left to the constructor's default.
Components numbered(const QString& prefix, int first, int last, const QString& suffix, quint8 width,
                    bool isSigned, const QString& unit)
{
    Components list;
    // Both bounds are included, so 0 to 7 yields eight components and 1 to 22 yields twenty-two.
    // If first is greater than last, the result is an empty list.
    for (int n = first; n <= last; ++n)
        list.append(TrackComponentInfo(width, isSigned, 1.0, prefix + QString::number(n) + suffix, unit));
    return list;
}

// Layout shared by tracks 2016 and 2017: 22 unsigned components with scale 1.0 and code 1, whose
// widths add up to 29. The order of the rows is the order of the components, so a field inserted
// in the middle moves the ones behind it.
Components bedStatusComponents()
{
    // Holds only what varies between the components; signedness, scale and code are the same for
    // all of them and are supplied once in the loop below.
    struct Field { const char* name; quint8 width; const char* unit; };
    // Plain pointers to literals, so the table itself needs no allocation and is shared by all
    // calls; the strings are created when the list is built. Since the scale stays at 1.0, some
    // units carry the step size instead: a "Mass" of 7500 in units of "10g" means 75 kg.
    static const Field fields[] = {
        { "Time", 2, "s" },
        { "BedExitFunctionSetting", 1, "on/off" },
        { "BedExitAlert", 1, "-" },
        { "BedExitCall", 1, "-" },
        { "BedExitConfirmation", 1, "-" },
        { "MobilityFunctionEnabled", 1, "on/off" },
        { "MobilityFunctionSettings", 1, "-" },
        { "MobilityAlert", 1, "on/off" },
        { "MobilityCall", 2, "s" },
        { "MobilityUserInput", 1, "-" },
        { "AcousticAlert", 1, "-" },
        { "LockStatus", 1, "on/off" },
        { "ControlSignal", 1, "g/o/r" },
        { "BedEmptySince", 1, "s" },
        { "IsRelevantMovement", 1, "yes/no" },
        { "Displacement", 2, "mm" },
        { "Variance", 2, "-" },
        { "LastActivity", 2, "s" },
        { "Position", 2, "mm" },
        { "Mass", 2, "10g" },
        { "Error", 1, "-" },
        { "ErrorTimer", 1, "-" },
    };
    Components list;
    // Widening the table to names or units outside Latin-1 would also require another conversion
    // here, because fromLatin1 reads each byte as one character.
    for (const Field& f : fields)
        list.append(TrackComponentInfo(f.width, false, 1.0, QString::fromLatin1(f.name),
                                       QString::fromLatin1(f.unit), 1));
    return list;
}

// Builds the 17 components of track 32867, all signed and of width 8: five angles at indices 0 to
// 4, then three quaternions of four values each. The foot starts at index 5, the shin at 9 and the
// upper leg at 13.
Components goniometryComponents()
{
    Components list;
    addAll(list, { "AlphaFoot", "AlphaShin", "AlphaUpperLeg", "AlphaDiffFootShin", "DiffShinUpperLeg" },
           8, true, 1.0, "degrees");
    // Grouped by body segment, with W, X, Y, Z inside each group. Keeping the four values of one
    // quaternion adjacent lets a consumer address them from a single start index.
    const QStringList quats = { "quatFootW", "quatFootX", "quatFootY", "quatFootZ",
                                "quatShinW", "quatShinX", "quatShinY", "quatShinZ",
                                "quatUpperLegW", "quatUpperLegX", "quatUpperLegY", "quatUpperLegZ" };
    for (const QString& name : quats) {
        // The unit is not uniform within the quaternions: these two names get " - " with
        // surrounding spaces, the other ten get "-". The two are different strings, so a
        // comparison or grouping by unit text treats them as separate units.
        const bool spaced = name == QLatin1String("quatShinZ") || name == QLatin1String("quatUpperLegZ");
        list.append(TrackComponentInfo(8, true, 1.0, name, spaced ? " - " : "-"));
    }
    return list;
}

// Builds the 34 components of track 32956, all unsigned, of width 4 and with scale 1.0. Two
// validity values come first, then three blocks of nine activity classes, then five daily totals.
// Class number c is found at index 2 + c for minutes, 11 + c for the PAEE average and 20 + c for
// the PAEE sum; for class 6, "Running", these are 8, 17 and 26.
Components dailyStatComponents()
{
    // Fetched once and reused, so the three blocks below have the same length and class order, and
    // the names are translated only once per call.
    const QStringList classes = activityClassNames();
    Components list;
    list.append(TrackComponentInfo(4, false, 1.0, "Valid Counts", "min/day"));
    list.append(TrackComponentInfo(4, false, 1.0, "Valid Heart Rate", "min/day"));
    // Occupies indices 2 to 10. The class name is used without a prefix here, so these component
    // names depend entirely on the current language; an index identifies them more reliably than a
    // name.
    addAll(list, classes, 4, false, 1.0, "min/class");
    // Occupies indices 11 to 19. Only the class name is translated and the prefix stays English,
    // so a translated program shows a name made of both.
    for (const QString& name : classes)
        list.append(TrackComponentInfo(4, false, 1.0, "PAEE avg " + name, "kJ/min"));
    // A second pass rather than a second append in the loop above: all averages have to precede
    // all sums. Merging the loops would interleave them and change the index of nearly every
    // component in both blocks.
    for (const QString& name : classes)
        list.append(TrackComponentInfo(4, false, 1.0, "PAEE sum " + name, "kJ"));
    // The totals start at index 29, which is 2 + 3 * 9. That start moves by three for each
    // activity class added or removed.
    list.append(TrackComponentInfo(4, false, 1.0, "Distance per Day", "m/day"));
    list.append(TrackComponentInfo(4, false, 1.0, "PAEE", "kJ/day"));
    list.append(TrackComponentInfo(4, false, 1.0, "Total Energy Expenditure", "kJ/day"));
    list.append(TrackComponentInfo(4, false, 1.0, "Walked Inclination", "m/day"));
    list.append(TrackComponentInfo(4, false, 1.0, "Walked Declination", "m/day"));
    return list;
}

// Builds the 11 components of track 32962, all unsigned and of width 4. Unlike the daily layout it
// has no block per activity class, so its indices do not depend on the class list, and its names
// are not translated.
Components minuteStatComponents()
{
    Components list;
    // The only component of this list with an explicit code of 1. The direct appends after it use
    // the constructor's default, and the addAll calls pass that function's own default of -1.
    list.append(TrackComponentInfo(4, false, 1.0, "Heart Rate", "bpm", 1));
    list.append(TrackComponentInfo(4, false, 1.0, "Speed", "m/s"));
    list.append(TrackComponentInfo(4, false, 1.0, "Distance", "m"));
    // These four take indices 3 to 6, followed by step frequency at 7 and altitude at 8. The two
    // calls to addAll are kept apart because the components between them have different units.
    addAll(list, { "Counts Hip X", "Counts Hip Y", "Counts Hip Z", "Counts Backpack Vector Sum" }, 4,
           false, 1.0, "cpm");
    list.append(TrackComponentInfo(4, false, 1.0, "Step Frequency", "steps/2s"));
    list.append(TrackComponentInfo(4, false, 1.0, "Altitude", "m asl"));
    addAll(list, { "Walked Inclination", "Walked Declination" }, 4, false, 1.0, "m");
    return list;
}

// Maps a track id to its component layout. Ids with the same layout share a case, so changing one
// of those cases affects each track listed above it. The function does not consult the table:
// scales and units are stated again here and have to be kept in step with the row by hand.
Components componentsFor(uint id)
{
    Components list;
    // Each case ends in a break; falling through would append the next layout to the current one,
    // or replace it where the next case assigns the list.
    switch (id) {
    case 275:
    case 339:
        addAll(list, { "X", "Y", "Z" }, 2, true, 1.0, "g");
        break;
    case 291:
    case 355:
        addAll(list, { "X", "Y", "Z" }, 2, true, 1.0, "deg/s");
        break;
    case 307:
    case 371:
        // Repeats the factor 0.15 that rows 307 and 371 hold, because the row's scale does not
        // reach the components. A stored 300 stands for 45 uT; changing the factor in one place
        // only would make track and components disagree.
        addAll(list, { "X", "Y", "Z" }, 2, true, 0.15, "uT");
        break;
    case 320:
    case 321:
    case 384:
    case 385:
    case 32976:
    case 32977:
        // One layout for six orientation tracks from separate id ranges. The row's short name and
        // display name tell the tracks apart, not the components.
        addAll(list, { "a", "x", "y", "z" }, 4, true, 1.0, "-");
        break;
    case 1297:
        // Power values are negative in dBm and stored in hundredths, hence signed with scale 0.01:
        // a stored -7850 stands for -78.5 dBm. The next two values are unsigned with scale 1.0,
        // which is why the layout takes two calls, and the order of the calls fixes the component
        // order.
        addAll(list, { "RX Power", "FP Power" }, 2, true, 0.01, "dBm", 1);
        addAll(list, { "Noise Level", "TAG id" }, 2, false, 1.0, "-", 1);
        break;
    case 1298:
        // The three widths differ (5, 1 and 2, together 8), so the components are appended one by
        // one; addAll can apply only a single width to its names.
        list.append(TrackComponentInfo(5, false, 1.0, "Anchor RX Timestamp", "-", 1));
        list.append(TrackComponentInfo(1, false, 1.0, "Tag ID", "-", 1));
        list.append(TrackComponentInfo(2, false, 1.0, "Sequence Number", "-", 1));
        break;
    // The list of ids has gaps on purpose of the numbering: 1331 and 1332 are scalar speed tracks
    // and 1306 is of kind 2, so none of them belongs in this group. A new position track has to be
    // added here as well as to the table.
    case 1301:
    case 1302:
    case 1313:
    case 1314:
    case 1315:
    case 1316:
    case 1317:
    case 1318:
    case 1319:
    case 1320:
    case 1321:
    case 1328:
    case 1329:
    case 1330:
    case 1333:
    case 1334:
    case 1335:
        addAll(list, { "TAG POSITION X", "TAG POSITION Y", "TAG POSITION Z" }, 2, true, 1.0, "m", 1);
        break;
    case 1312:
        list.append(TrackComponentInfo(1, false, 1.0, "TM Stats", "packets/s"));
        // Added with += because the list already holds "TM Stats". Together they make 23
        // components, and since the tags start at 1, "Tag n Stats" sits at index n.
        list += numbered("Tag ", 1, 22, " Stats", 1, false, "packets/s");
        break;
    case 1792:
    case 1793:
        // Sensor numbers start at 0, so number and component index agree. Assigning instead of
        // appending is fine because the list is still empty at this point.
        list = numbered("Sensor", 0, 7, QString(), 3, true, "-");
        break;
    case 2016:
    case 2017:
        list = bedStatusComponents();
        break;
    case 32795:
        addAll(list, { "GCT AVG Both", "GCT AVG Left", "GCT AVG Right", "Steps Count", "Steps Freq.",
                       "Step Length" },
               4, true, 1.0, "-");
        break;
    case 32867:
        list = goniometryComponents();
        break;
    case 32956:
        list = dailyStatComponents();
        break;
    case 32962:
        list = minuteStatComponents();
        break;
    case 32966:
        // Uses the class names unprefixed, so the nine component indices equal the activity class
        // numbers.
        addAll(list, activityClassNames(), 4, false, 1.0, "min/class", 1);
        break;
    case 32967:
        // Same nine classes and order as track 32966, but with a prefix on each name, which addAll
        // cannot add. The temporary list returned by the call lives until the loop ends.
        for (const QString& name : activityClassNames())
            list.append(TrackComponentInfo(4, false, 1.0, "PAEE per Class " + name, "kJ/min"));
        break;
    case 32975:
        // A difference between successive intervals can be negative, so this component is signed.
        // SDNN and RMSSD are a standard deviation and a root mean square, which cannot fall below
        // zero, and are therefore unsigned.
        list.append(TrackComponentInfo(4, true, 1.0, "RR Differences", "ms", 1));
        addAll(list, { "SDNN", "RMSSD" }, 4, false, 1.0, "ms", 1);
        break;
    case 32988:
        addAll(list, { "Active Rato", "Hr to Active Rato", "Days OK" }, 4, false, 1.0, "-", 1);
        break;
    // An id without a case yields an empty list rather than an error. A vector row added to the
    // table without a case here would be described as a vector with no components.
    default:
        break;
    }
    return list;
}

} // namespace

// Entry point of the lookup. It returns a description for any id and never reports failure: an
// unknown id gets generated names and keeps the defaults of TrackTypeInfo in the other fields. The
// result is built anew on each call and owns its strings, so names obtained before a language
// change keep the old language.
TrackTypeInfo trackTypeInfo(uint trackId)
{
    TrackTypeInfo info;
    // Set before the search, so the requested id is present in the result even when no row
    // matches.
    info.trackId = trackId;
    // The fallback is prepared first so that the early return below needs no further work. For id
    // 9999 it reads "Unknown Track (ID=9999)" when no translation applies. Only the leading part
    // is translated; number and closing bracket are appended afterwards, so a translation has to
    // keep the opening bracket.
    info.displayName = tr(QT_TRANSLATE_NOOP("QObject", "Unknown Track (ID=")) + QString::number(trackId)
        + QLatin1Char(')');
    // Built from the id and not translated, so it is the same in every language. It also remains
    // in force for known tracks whose row has no short name: track 275 ends up with
    // "UnkownTrack_275".
    info.shortName = QStringLiteral("UnkownTrack_") + QString::number(trackId);

    const auto end = std::end(kEntries);
    // Binary search for the first row whose id is not below the requested one. It relies on
    // ascending ids: a row inserted out of order could be missed, or hide others, without any
    // error. If an id occurred twice, the first of the two rows would be used.
    const auto entry = std::lower_bound(std::begin(kEntries), end, trackId,
                                        [](const Entry& e, uint id) { return e.id < id; });
    // The search finds a position, not necessarily a match. Id 276 lands on row 288 and fails the
    // second test, while an id beyond the last row gives end. The test for end has to come first,
    // because end must not be dereferenced.
    if (entry == end || entry->id != trackId)
        return info;

    info.displayName = entry->translated ? tr(entry->displayName) : QString::fromUtf8(entry->displayName);
    // The null check protects the fallback: converting a null pointer gives a null QString, which
    // would erase the generated name. The six X/Y/Z vector rows 275, 291, 307, 339, 355 and 371
    // depend on it.
    if (entry->shortName)
        info.shortName = QString::fromUtf8(entry->shortName);
    info.unit = QString::fromUtf8(entry->unit);
    info.scale = entry->scale;
    info.sampleKind = entry->sampleKind;
    info.typeCode = entry->typeCode;
    info.isSigned = entry->isSigned;
    info.typeInt = entry->typeInt;
    // Reads the kind copied from the row above, so it has to stay after that assignment. For other
    // kinds the component list is left as TrackTypeInfo creates it, and the row's own unit and
    // scale describe the samples.
    if (info.sampleKind == TrackTypeInfo::VectorSamples)
        info.components = componentsFor(trackId);
    return info;
}
