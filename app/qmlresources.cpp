/*
 * Registers the compiled-in QML resources on the first call; later calls do nothing.
 */
#include "qmlresources.h"

#include <QtGlobal>

static void registerQmlResources()
{
    Q_INIT_RESOURCE(qml);
}

void ensureQmlResources()
{
    static const bool registered = (registerQmlResources(), true);
    Q_UNUSED(registered)
}
