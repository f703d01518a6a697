/*
 * Checks hexadecimal text before converting it, so that a refused text leaves the caller's value
 * untouched and is reported through the log and NotificationHub.
 */
#include "hexid.h"

#include "logcategories.h"
#include "notificationhub.h"

#include <QCoreApplication>
#include <QRegularExpression>

bool readHexId(const QString& text, const QString& what, quint64* value)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9A-Fa-f]{1,16}$"));
    // The pattern also refuses a sign or a "0x" prefix, which toULongLong would accept. Sixteen
    // digits of 4 bits fill exactly 64, so the conversion cannot overflow.
    if (digits.match(text).hasMatch()) {
        *value = text.toULongLong(nullptr, 16);
        return true;
    }
    const QString shown = text.length() > 40 ? text.left(40) + QStringLiteral("...") : text;
    qCWarning(vnData).noquote() << "Refused" << what << "text:" << shown;
    emit NotificationHub::instance()->error(
            QCoreApplication::translate("HexId", "\"%1\" is not a valid %2: expected a hexadecimal number of at "
                                                 "most 16 digits. Nothing was sent.")
                    .arg(shown, what));
    return false;
}
