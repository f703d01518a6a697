#pragma once
// Lets QHostAddress travel in queued signals and QVariant (the bridge reports carry it).
#include <QHostAddress>
#include <QMetaType>

Q_DECLARE_METATYPE(QHostAddress)
