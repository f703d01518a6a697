#pragma once
// What the tests of a SOLKA kit's analyses share: the edition set up once per program, the kit of
// a hip and a backpack sensor as its upload leaves it, and the processing's pool tasks and queued
// events let end before a test's objects go. Header-only: only tests that link the processing
// include it.
#include "fixturemeasurement.h"
#include "poolwait.h"
#include "processor.h"
#include "solkakit.h"
#include "solkastorage.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThreadPool>

// Once per program: the SOLKA edition with the current processor versions, processors in queued
// signals, and the log lines the rules name off (by default the chunks' and the data's debug).
inline void useSolkaProcessing(const QString& filterRules = QStringLiteral("vn.Chunk.debug=false\nvn.Data.debug=false"))
{
    useSolkaEdition();
    qRegisterMetaType<Processor*>();
    QLoggingCategory::setFilterRules(filterRules);
}

// A kit of the two sensors (backpack 0: none), uploaded and not processed.
inline SolkaKitFixture uploadedSolkaKit(quint64 kitId, const QString& name, quint64 hip, quint64 backpack)
{
    SolkaKitFixture kit;
    kit.kitId = kitId;
    kit.name = name;
    kit.hipSerial = hip;
    kit.backpackSerial = backpack;
    kit.state = SolkaKit::STATE_UPLOADED;
    return kit;
}

// Waits for the processing's pool tasks and delivers what they queued, so that nothing runs on
// the objects a test is about to drop.
inline void settleProcessing()
{
    waitForPools();
    QCoreApplication::sendPostedEvents();
}
