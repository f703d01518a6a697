// Feeds arbitrary bytes to the event-log page parser, with the page end given and with an end
// beyond the bytes received.
#include "messages/uploadeventlog.h"
#include "fuzzsetup.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The entries are only logged: keep the log lines on so that they are built.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return fuzzSetUp(argc, argv, "*=false\nvn.Upload.debug=true");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so any read past the input is caught.
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    UploadEventLog log(0);
    log.parseEventLogPage(input, 0, uint(input.size()));
    log.parseEventLogPage(input, size > 0 ? 3 : 0, 2048);
    return 0;
}
