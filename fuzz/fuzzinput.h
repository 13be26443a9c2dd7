#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Turns a fuzzer's bytes into the values a target needs: small numbers from
// the front, then texts cut at a separator byte, so that one input keeps its
// meaning while the fuzzer mutates it.
class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size)
        : m_bytes(reinterpret_cast<const char *>(data), int(size))
    {
    }

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    uint8_t byte() { return atEnd() ? 0 : uint8_t(m_bytes.at(m_pos++)); }
    // The bytes up to the next separator (or the end), separator dropped.
    QByteArray piece(char separator = '\x1f')
    {
        if (atEnd())
            return QByteArray();
        int end = m_bytes.indexOf(separator, m_pos);
        if (end < 0)
            end = m_bytes.size();
        const QByteArray out = m_bytes.mid(m_pos, end - m_pos);
        m_pos = end + 1;
        return out;
    }
    // NUL bytes included (QString::fromUtf8 of a QByteArray stops at one).
    QString text(char separator = '\x1f')
    {
        const QByteArray bytes = piece(separator);
        return QString::fromUtf8(bytes.constData(), bytes.size());
    }
    QStringList texts(int count, char separator = '\x1f')
    {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << text(separator);
        return out;
    }
    QByteArray rest()
    {
        const QByteArray out = m_bytes.mid(m_pos);
        m_pos = m_bytes.size();
        return out;
    }

private:
    QByteArray m_bytes;
    int m_pos = 0;
};

// A broken property: the input is kept by the fuzzer as a crash.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// The libFuzzer initializer of a target whose code writes debug lines, which
// millions of runs would turn into a flood on the fuzzer's output.
#define FUZZ_WITHOUT_DEBUG_LINES                                                                   \
    extern "C" int LLVMFuzzerInitialize(int *, char ***)                                           \
    {                                                                                              \
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.debug=false"));    \
        return 0;                                                                                  \
    }
