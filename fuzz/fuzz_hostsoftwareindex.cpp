// Arbitrary bytes as the host-software server's index: either no array (nothing taken) or entries
// whose comparison with the running build is whole, one per array element, each date and name a
// text of the entry or "".
#include "fuzzsetup.h"
#include "hostsoftwareindex.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray document = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QJsonArray entries { QStringLiteral("before") };
    if (!HostSoftwareIndex::parse(document, &entries)) {
        if (entries.size() != 1)
            std::abort(); // a refused index leaves the entries as they were
        return 0;
    }
    const QString own = QStringLiteral("2026.01.01.00.00.00");
    const QVector<HostSoftwareIndex::Entry> compared = HostSoftwareIndex::compare(entries, own);
    if (compared.size() != entries.size())
        std::abort();
    for (int i = 0; i < compared.size(); ++i) {
        const QJsonValue date = entries.at(i).toObject().value(QStringLiteral("BuildDate"));
        if (compared.at(i).buildDate != (date.isString() ? date.toString() : QString())
            || compared.at(i).newer != (own < compared.at(i).buildDate))
            std::abort();
    }
    return 0;
}
