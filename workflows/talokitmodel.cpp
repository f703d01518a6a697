/*
 * Shows the TALO kits as rows of a list, takes edits from the screens, moves kits between their
 * states and turns two kinds of measurement results into JSON. Edits end up in the kit's
 * attributes, and data() reads them back from there, so the model holds no second copy of them.
 * The measurement readers look tracks up without creating them and leave out what they do not
 * find.
 */
#include "talokitmodel.h"

#include "devicesmodel.h"
#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "talokit.h"
#include "track.h"
#include "trackids.h"
#include "tracklist.h"
#include "trackrangerequests.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <numeric>

namespace {

// The components of one section of the split averages: both feet, left, right, steps, rate.
constexpr int kSplitComponents = 5;
// The largest 32-bit sample number, so a range from 0 to here covers a whole track.
constexpr uint kLastSampleNumber = 0xFFFFFFFFu;

// With a count of 4 the labels are "Start - Finish", "Start - Split 1", "Split 1 - Split 2" and
// "Split 2 - Finish". Section 0 spans the whole run, so split numbers lag one behind the section
// index. Section 1 is tested before the last section, so a count of 2 never gets a label ending in
// "Finish" for its second entry; the caller avoids that count.
QString sectionLabel(int section, int count)
{
    const QString start = TaloKitModel::tr("Start");
    const QString finish = TaloKitModel::tr("Finish");
    const QString split = TaloKitModel::tr("Split ");
    if (section == 0)
        return start + " - " + finish;
    if (section == 1)
        return start + " - " + split + "1";
    if (section == count - 1)
        return split + QString::number(section - 1) + " - " + finish;
    return split + QString::number(section - 1) + " - " + split + QString::number(section);
}

}

TaloKitModel::TaloKitModel(DevicesModel* devicesModel, MeasurementController* measurementController,
                           bool isKitInMeasurement, QObject* parent)
    : KitModel(devicesModel, measurementController, isKitInMeasurement, parent)
{
}

// QML delegates bind to these texts, so renaming one breaks its users without a compile error. The
// state's name is "KitCurrentState", unlike its role.
QHash<int, QByteArray> TaloKitModel::roleNames() const
{
    return { { KitIDRole, "KitID" },
             { KitNameRole, "KitName" },
             { KitStateRole, "KitCurrentState" },
             { KitLeftDeviceRole, "KitLeftSerial" },
             { KitRightDeviceRole, "KitRightSerial" },
             { KitLeftOnlineRole, "KitLeftOnline" },
             { KitRightOnlineRole, "KitRightOnline" },
             { KitLeftBatteryRole, "KitLeftBattery" },
             { KitRightBatteryRole, "KitRightBattery" },
             { KitLeftMemoryRole, "KitLeftMemory" },
             { KitRightMemoryRole, "KitRightMemory" },
             { KitSelectedRole, "KitSelected" } };
}

QVariant TaloKitModel::data(const QModelIndex& index, int role) const
{
    // An index without a TALO kit gives an invalid QVariant.
    const auto* kit = kitAt<TaloKit>(index);
    if (!kit)
        return QVariant();
    switch (role) {
    case KitIDRole: return kit->getKitIdString();
    case KitNameRole: return kit->getKitAttribute(TaloKit::ATTR_KIT_NAME).toString();
    case KitStateRole: return kit->getKitAttribute(TaloKit::ATTR_KIT_STATE).toString();
    case KitLeftDeviceRole: return kit->getKitAttribute(TaloKit::ATTR_LEFT_SERIAL).toString();
    case KitRightDeviceRole: return kit->getKitAttribute(TaloKit::ATTR_RIGHT_SERIAL).toString();
    // The device lookups use the serial as a number, whereas the two serial roles return the
    // attribute's text as stored. toBool() turns an invalid answer into false, so the online roles
    // always yield a boolean; battery and memory values are passed on as they come.
    case KitLeftOnlineRole: return getDeviceData(kit->getLeftSerial(), DevicesModel::OnlineRole).toBool();
    case KitRightOnlineRole: return getDeviceData(kit->getRightSerial(), DevicesModel::OnlineRole).toBool();
    case KitLeftBatteryRole: return getDeviceData(kit->getLeftSerial(), DevicesModel::BatteryVoltageRole);
    case KitRightBatteryRole: return getDeviceData(kit->getRightSerial(), DevicesModel::BatteryVoltageRole);
    case KitLeftMemoryRole: return getDeviceData(kit->getLeftSerial(), DevicesModel::MemoryLevelRole);
    case KitRightMemoryRole: return getDeviceData(kit->getRightSerial(), DevicesModel::MemoryLevelRole);
    case KitSelectedRole: return kit->isSelected();
    default: return QVariant();
    }
}

void TaloKitModel::setData(int row, QVariant value, int role)
{
    Kit* kit = getKitAt(row);
    if (!kit)
        return;
    // Called before the switch, so it also receives roles that the switch then ignores.
    logEdit(kit, row, value, role);
    switch (role) {
    case KitNameRole:
        kit->setKitAttribute(TaloKit::ATTR_KIT_NAME, value);
        // The list is sorted by name, so a new name may move the row; row numbers held from before
        // this call may then mean another kit.
        reorder();
        break;
    case KitLeftDeviceRole:
        kit->setKitAttribute(TaloKit::ATTR_LEFT_SERIAL, value);
        break;
    case KitRightDeviceRole:
        kit->setKitAttribute(TaloKit::ATTR_RIGHT_SERIAL, value);
        break;
    default:
        break;
    }
}

void TaloKitModel::reorder()
{
    sortByName("TALO");
}

QString TaloKitModel::createKitQML(QString kitName, QString sensorLeft, QString sensorRight)
{
    // The random id becomes both the kit id and the id it is stored under.
    auto* kit = new TaloKit(Helper::randomId64());
    kit->setKitAttribute(TaloKit::ATTR_KIT_NAME, kitName);
    kit->setKitAttribute(TaloKit::ATTR_LEFT_SERIAL, sensorLeft);
    kit->setKitAttribute(TaloKit::ATTR_RIGHT_SERIAL, sensorRight);
    setKitStateIfChanged(kit, TaloKit::ATTR_KIT_STATE, TaloKit::STATE_CONFIGURED);
    // The screens create kits with empty texts, which change nothing: the new kit is stored anyway.
    kit->saveToDiskImmediate();
    // Callers need the id to find the kit again, as sorting may put it at any row.
    const QString id = kit->getKitIdString();
    addKit(kit);
    reorder();
    return id;
}

QString TaloKitModel::addKitToMeasurement(Measurement* measurement, QString kitID)
{
    Kit* kit = kitOfText(kitID);
    if (!kit)
        return QString();
    qCDebug(vnData).noquote() << "adding kit " + kit->getKitAttribute(TaloKit::ATTR_KIT_NAME).toString()
                    + " to measurement";
    // Set on the model's own kit before it is passed to the measurement, and also when there is no
    // measurement.
    kit->setKitAttribute(TaloKit::ATTR_KIT_STATE, int(TaloKit::STATE_CONFIGURED));
    if (!measurement)
        return QString();
    MeasurementKit* copy = measurement->createKitForDevice(kit);
    // The id returned is that of the measurement's kit, read from the object just created rather
    // than taken from kitID.
    return copy ? Helper::toHex(copy->getKitId()) : QString();
}

void TaloKitModel::updateKitStateFromDevices(Kit* kit)
{
    moveStateWithSensors(kit, false);
}

void TaloKitModel::kitUploaded(Kit* kit)
{
    setKitStateIfChanged(kit, TaloKit::ATTR_KIT_STATE, TaloKit::STATE_UPLOADED);
}

void TaloKitModel::checkIfStateRevert(Measurement* measurement)
{
    if (!measurement)
        return;
    // The check of the files comes first, so the upload answers asked for below follow it.
    measurement->checkTrackListFilesExist();
    // The loop runs over its own copy of the list, so a change to m_items during the loop cannot
    // disturb the iteration.
    const QList<Storable*> items = *m_items;
    for (Storable* item : items) {
        auto* kit = qobject_cast<TaloKit*>(item);
        // Relies on the numeric order of KitState: uploaded (3) and processed (4) kits are
        // examined, while 0 to 2 are left as they are.
        if (!kit || kit->getKitAttribute(TaloKit::ATTR_KIT_STATE).toInt() < TaloKit::STATE_UPLOADED)
            continue;
        const quint64 left = kit->getLeftSerial();
        const quint64 right = kit->getRightSerial();
        // One foot that is not uploaded is enough to take the kit back to stopped. A serial of 0
        // means no sensor on that side and does not count, so a kit with neither sensor keeps its
        // state.
        if ((left != 0 && !measurement->isDeviceUploaded(left)) || (right != 0 && !measurement->isDeviceUploaded(right)))
            setKitStateIfChanged(kit, TaloKit::ATTR_KIT_STATE, TaloKit::STATE_STOPPED);
    }
}

QJsonObject TaloKitModel::getSplitBasedModels(Measurement* measurement, QString kitIDString)
{
    QJsonObject result;
    const quint64 kitId = Helper::hexToQuint64(kitIDString);
    if (kitId == 0 || !measurement)
        return result;
    // Looked up without making a track list for a kit the measurement holds no averages for.
    TrackList* list = measurement->findDeviceTrackList(kitId);
    Track* track = list ? list->getTrack(TrackIds::DSP_SPLIT_BASED_AVERAGES, false) : nullptr;
    if (!track)
        return result;
    const QList<quint32> samples = track->getSampleNumbers();
    // Two samples give a single "Start - Finish" row from the first one. Otherwise the second
    // would be labelled "Start - Split 1", although no section follows it. Three samples give
    // three rows, and none gives two empty arrays.
    const int count = samples.size() == 2 ? 1 : samples.size();
    QJsonArray groundContact;
    QJsonArray steps;
    for (int i = 0; i < count; ++i) {
        // Vectors are fetched by sample number, not by position in the list.
        const QList<double> values = track->getVectorSample(samples.at(i));
        QJsonObject contact;
        QJsonObject step;
        // A sample too short for the five averages is shown empty rather than read past its end.
        if (values.size() >= kSplitComponents) {
            const QString label = sectionLabel(i, count);
            contact = { { "LabelText", label }, { "Both", values.at(0) }, { "Left", values.at(1) },
                        { "Right", values.at(2) } };
            step = { { "LabelText", label }, { "Steps", values.at(3) }, { "Rate", values.at(4) } };
        }
        // Appended even when empty, so both arrays keep one entry per section and the same index
        // means the same section in each.
        groundContact.append(contact);
        steps.append(step);
    }
    // The values are JSON texts, not nested arrays, so the receiver has to parse them.
    result.insert("gct", QString::fromUtf8(QJsonDocument(groundContact).toJson()));
    result.insert("steps", QString::fromUtf8(QJsonDocument(steps).toJson()));
    return result;
}

QJsonObject TaloKitModel::getRunningFigures(Measurement* measurement, QString kitIDString)
{
    QJsonObject result;
    const quint64 kitId = Helper::hexToQuint64(kitIDString);
    // The measurement is tested before it is used, and a text that gives kit id 0 ends in an empty
    // result.
    TrackList* list = kitId != 0 && measurement ? measurement->findDeviceTrackList(kitId) : nullptr;
    if (!list)
        return result;
    const std::pair<const char*, quint16> figures[] = { { "strideRate", TrackIds::DSP_STRIDE_RATE_FILTERED },
                                                        { "flightTime", TrackIds::DSP_FLIGHT_TIME_FILTERED } };
    for (const auto& figure : figures) {
        Track* track = list->getTrack(figure.second, false);
        // A figure without a track or values has no key in the result, so callers must test for
        // the key.
        if (!track)
            continue;
        // Requested before the values are read and kept in scope while they are used; each figure
        // has its own object.
        TrackRangeRequests pins;
        pins.request(track, 0, kLastSampleNumber);
        const QList<double> values = track->getScalarSamplePairs(0, kLastSampleNumber).second;
        if (values.isEmpty())
            continue;
        // The start value 0.0 keeps the sum in double; an integer 0 would cut off the fraction at
        // each step. The empty case has already been skipped, so the divisor is at least 1. Values
        // 80, 82 and 87 give 249 / 3 = 83.
        const double mean = std::accumulate(values.cbegin(), values.cend(), 0.0) / values.size();
        result.insert(QLatin1String(figure.first), QJsonObject { { "samples", values.size() }, { "mean", mean } });
    }
    return result;
}
