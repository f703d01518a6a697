/*
 * Turns a command's result code, zero or negative, into its name by using the negated code as
 * table index.
 */
#include "commandresult.h"

namespace {

// Index i holds the text of code -i.
constexpr const char* kResultTexts[] = {
    "COMMAND_RESULT_SUCCESS",
    "ERROR_ALREADY_RECORDING",
    "ERROR_PARTLY_FAILED",
    "ERROR_BASE_FREQ_INVALID",
    "ERROR_NOT_SAMPLING",
    "ERROR_TRACK_NOT_ADDED",
    "ERROR_LOW_BATTERY",
    "ERROR_DELETE_FLASH_PAGE",
    "ERROR_GET_FLASH_PAGE",
    "ERROR_COMMAND_NOT_IMPLEMENTED",
    "ERROR_READ_SETTINGS_FAILED",
    "ERROR_TRACK_DATA_NOT_AVAILABLE",
    "ERROR_FLASH_ADDRESS",
    "ERROR_ALREADY_UPLOADING",
    "ERROR_INCORRECT_ARGUMENT_LENGTH",
    "ERROR_NO_MESSAGE_FOUND",
    "ERROR_ALREADY_SAMPLING",
    "ERROR_INVALID_POWERMAN_ID",
    "ERROR_BTLE_NOT_IDLE",
    "ERROR_START_TIME_INVALID",
    "ERROR_DEVICE_NOT_IDLE",
    "ERROR_MESSAGE_NOT_UNDERSTOOD",
};
// Counted from the table, so a text appended at the end is accepted at once, while one inserted
// earlier shifts the codes after it.
constexpr int kResultCount = int(sizeof(kResultTexts) / sizeof(kResultTexts[0]));

}

QString CommandResult::toString(int code)
{
    // Code -6 reads index 6, ERROR_LOW_BATTERY; 5 or -22 falls through to the numbered text.
    if (code <= 0 && -code < kResultCount)
        return QString::fromLatin1(kResultTexts[-code]);
    return QStringLiteral("ERROR CODE %1 NOT UNDERSTOOD").arg(code);
}
