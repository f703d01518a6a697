#pragma once
// The plot presets the screens offer, as one table in the screens' resources: per preset its chart
// kind, title, tracks (the first is the one it needs), the processor ids that produce that track
// and the editions that list it.
#include <QString>
#include <QVariantList>

namespace PlotPresets {

// Where the table is.
QString resourcePath();
// The table's entries as maps; empty (logged) when it cannot be read.
QVariantList load();

}
