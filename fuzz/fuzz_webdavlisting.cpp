// Arbitrary bytes as a server's folder listing and as its dates: never a crash, and every entry
// is well formed (directories end with "/" and have no extension, a date text only for a valid date).
#include "fuzzsetup.h"
#include "webdavdirparser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const QList<WebdavEntry> entries
            = WebdavDirParser::parseMultistatus(body, QStringLiteral("/remote.php/webdav/a/"), 18);
    for (int i = 0; i < entries.size(); ++i) {
        const WebdavEntry& entry = entries.at(i);
        if (entry.isDirectory() && (!entry.path().endsWith(QLatin1Char('/')) || !entry.extension().isEmpty()))
            std::abort();
        if (entry.name().isEmpty() || entry.extension() != entry.extension().toUpper())
            std::abort();
        if (entry.lastModified().isValid() == entry.lastModifiedText().isEmpty())
            std::abort();
    }
    // The same bytes as a getlastmodified text under each attribute.
    const QString text = QString::fromUtf8(body.left(64));
    for (const char* attribute : { "", "dateTime.tz", "dateTime.rfc1123" })
        WebdavDirParser::parseDate(text, QLatin1String(attribute));
    return 0;
}
