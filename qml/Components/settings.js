.pragma library

// A yes/no setting as the settings file holds it ("true"/"false", or a bool): true only for true;
// `fallback` when there is no settings object.
function flag(settings, key, fallback) {
    if (!settings)
        return fallback === true
    return String(settings.getSetting(key)) === "true"
}
