#ifndef FUZZCHECK_H
#define FUZZCHECK_H

#include <QString>

#include <cstdio>
#include <cstdlib>

// A property that must hold for every input. When it does not, the input is
// reported like a crash: libFuzzer stops and keeps it as a crash-* file.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: does not hold: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)

// A C0 control character, DEL or a C1 control character, by code.
inline bool isControlCode(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
}

inline bool hasControlCode(const QString &sText)
{
    for (const QChar c : sText) {
        if (isControlCode(c))
            return true;
    }
    return false;
}

#endif // FUZZCHECK_H
