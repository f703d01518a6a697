/*
 * Hands out one process-wide thread pool, created on first use.
 */
#include "workpool.h"

#include <QThreadPool>

namespace {
Q_GLOBAL_STATIC(QThreadPool, g_workPool)
}

namespace WorkPool {

QThreadPool* instance()
{
    // Null once static destruction has run.
    return g_workPool();
}

} // namespace WorkPool
