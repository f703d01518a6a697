#pragma once
// The QML screens, images and icon are compiled into the static app library; register them once
// before the first resource path is used.
void ensureQmlResources();
