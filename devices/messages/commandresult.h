#pragma once
// Texts of the result codes with which a sensor refuses a command.
#include <QString>

class CommandResult
{
public:
    // "ERROR_ALREADY_UPLOADING" for -13 ...; "ERROR CODE <code> NOT UNDERSTOOD" for unknown codes.
    static QString toString(int code);
};
