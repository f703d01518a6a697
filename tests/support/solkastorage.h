#pragma once
// The SOLKA edition for tests of the processing cases without the core object: its kits, the
// current processor versions, and a storage root of its own for each test. Header-only: only tests
// that link the processing include it.
#include "editionkits.h"
#include "helper.h"
#include "kit.h"
#include "processorcatalogue.h"
#include "processorcontroller.h"
#include "testenv.h"

#include <QDir>
#include <QStringList>
#include <QUrl>

inline void useSolkaEdition()
{
    Helper::instance().setSetting("selectedApp", 1);
    EditionKits::install();
    Kit::setProcessorVersionSource(&ProcessorCatalogue::processorVersion);
}

// Points the session at folder `number` below the program's storage root, with its data and kit
// folders made.
inline bool useNewStorageRoot(const TestEnv& env, int number)
{
    const QString root = env.storageRoot() + QString::number(number) + "/";
    Helper& helper = Helper::instance();
    helper.setSetting("sessions", QStringList { QUrl::fromLocalFile(root).toString() });
    return QDir().mkpath(root) && helper.AssureDirectoryExists(helper.getDataPath())
        && helper.AssureDirectoryExists(helper.getKitsPath());
}
