// Feeds arbitrary bytes to the settings-value decipher, as a damaged settings file would: it must
// fail cleanly and never allocate far beyond what a setting can hold.
#include "valuecipher.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    Q_UNUSED(installed)
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    ValueCipher cipher(ValueCipher::kDefaultKey);
    const QByteArray plain = cipher.decrypt(input);
    // Whatever deciphers must encipher and decipher back to itself.
    if (cipher.lastError() == ValueCipher::ErrorNoError && !plain.isEmpty()) {
        ValueCipher again(ValueCipher::kDefaultKey);
        if (again.decrypt(again.encrypt(plain)) != plain)
            __builtin_trap();
    }
    return 0;
}
