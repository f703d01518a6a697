#include <QApplication>

// Minimal start; the full start-up sequence lives in the core object's files.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    return 0;
}
