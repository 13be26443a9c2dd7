// Compiled by cmake/QtStandIns.cmake before the Windows check uses the host's
// Qt headers: under _WIN32 they must describe a shared Qt for Windows built
// by MinGW on this architecture, whatever the host's qconfig.h says.
#include <QtGlobal>

#if !defined(Q_OS_WIN) || !defined(Q_OS_WIN32) || defined(Q_OS_UNIX) || defined(Q_OS_LINUX)
#error "Qt's headers do not take this for Windows"
#endif
#if !defined(Q_CC_MINGW)
#error "Qt's headers do not take this compiler for MinGW"
#endif
#if defined(QT_STATIC) || !defined(QT_SHARED)
#error "Qt's headers do not describe a shared Qt: the import libraries would not be used"
#endif
#if defined(_WIN64) != defined(Q_OS_WIN64)
#error "Qt's headers disagree with the compiler about 64-bit Windows"
#endif

static_assert(QT_POINTER_SIZE == sizeof(void *), "QT_POINTER_SIZE is the host's, not the target's");
static_assert(Q_PROCESSOR_WORDSIZE == sizeof(void *), "Qt's processor detection is the host's");
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "Windows on x86 is little-endian");
static_assert(sizeof(wchar_t) == 2, "Windows wide characters are UTF-16 units");
static_assert(sizeof(qint64) == 8 && sizeof(quintptr) == sizeof(void *), "Qt's integer types");

int main()
{
    return 0;
}
