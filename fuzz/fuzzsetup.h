#pragma once
// The start every fuzz target shares: one application object for the Qt classes that need it, and
// the log categories quiet apart from those that `rules` switches on.
#include <QCoreApplication>
#include <QLoggingCategory>

inline int fuzzSetUp(int* argc, char*** argv, const char* rules = "*=false")
{
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QString::fromLatin1(rules));
    return 0;
}

// The initialisation of a target that needs nothing more.
#define VARNEL_FUZZ_QUIET_SETUP() \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return fuzzSetUp(argc, argv); }
