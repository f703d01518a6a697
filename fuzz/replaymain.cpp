// Replays a fuzz target's corpus under the ordinary build: every file of the folders (or the files)
// named on the command line goes once through the target's entry point, in name order, after the
// empty input. A parser
// that crashes, hangs or trips an assertion on an input that once passed fails the run.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    QStringList inputs;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const QFileInfo info(path);
        if (info.isDir()) {
            for (const QFileInfo& file : QDir(path).entryInfoList(QDir::Files, QDir::Name))
                inputs << file.filePath();
        } else if (info.isFile()) {
            inputs << path;
        } else {
            // A new target before its first corpus run: only the empty input.
            std::fprintf(stderr, "no corpus at %s yet\n", argv[i]);
        }
    }
    // The empty input is always part of the replay.
    LLVMFuzzerTestOneInput(nullptr, 0);
    for (const QString& input : qAsConst(inputs)) {
        QFile file(input);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(input));
            return 2;
        }
        const QByteArray bytes = file.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
    std::printf("%d inputs replayed\n", int(inputs.size()) + 1);
    return 0;
}
