# The Windows check: Qt's headers and CMake configuration from the host stand
# in for a Qt for Windows, and each Qt library is replaced by an empty import
# library, so every source the Windows configuration selects is compiled and
# every link shows which symbols it needs. A link may then miss only Qt's own
# symbols: cmake/qt-standin-link.sh runs each link and fails it on any other
# missing symbol (the Windows API, the C runtime, our own code).
#
# Included by the top-level CMakeLists.txt after find_package(Qt5) when
# QT_STANDINS is on; only meant for a MinGW cross build.
if(NOT (WIN32 AND MINGW))
    message(FATAL_ERROR "QT_STANDINS needs a MinGW toolchain (cmake/mingw-w64-*.cmake)")
endif()
# Each link runs through a linker launcher (CMAKE_CXX_LINKER_LAUNCHER).
if(CMAKE_VERSION VERSION_LESS 3.21)
    message(FATAL_ERROR "QT_STANDINS needs CMake 3.21 or later")
endif()

set(QT_STANDIN_MODULES Core Gui Widgets SerialPort Sql Test)
set(QT_STANDIN_DIR ${CMAKE_BINARY_DIR}/qt-standins)
file(MAKE_DIRECTORY ${QT_STANDIN_DIR})

find_program(QT_STANDIN_HOST_NM NAMES nm REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(exports ${QT_STANDIN_DIR}/host-exports.txt)
file(WRITE ${exports} "")

foreach(module ${QT_STANDIN_MODULES})
    set(target Qt5::${module})
    if(NOT TARGET ${target})
        message(FATAL_ERROR "QT_STANDINS: ${target} was not found")
    endif()
    get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)

    # What the host's library exports, one "module symbol" line each: the
    # link check names the library a missing symbol belongs to with it.
    list(GET configs 0 first)
    get_target_property(host_library ${target} IMPORTED_LOCATION_${first})
    execute_process(
        COMMAND ${QT_STANDIN_HOST_NM} -D --defined-only --format=posix ${host_library}
        OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result)
    if(NOT nm_result EQUAL 0)
        message(FATAL_ERROR "QT_STANDINS: cannot list the symbols of ${host_library}")
    endif()
    string(REGEX REPLACE "([^ \n@]+)[^\n]*" "${module} \\1" symbols "${symbols}")
    file(APPEND ${exports} "${symbols}")

    # An import library of Qt5<module>.dll that exports nothing.
    set(def ${QT_STANDIN_DIR}/Qt5${module}.def)
    set(implib ${QT_STANDIN_DIR}/libQt5${module}.a)
    file(WRITE ${def} "LIBRARY Qt5${module}.dll\nEXPORTS\n")
    execute_process(
        COMMAND ${CMAKE_DLLTOOL} --dllname Qt5${module}.dll --def ${def} --output-lib ${implib}
        RESULT_VARIABLE dlltool_result)
    if(NOT dlltool_result EQUAL 0)
        message(FATAL_ERROR "QT_STANDINS: ${CMAKE_DLLTOOL} failed on ${def}")
    endif()

    foreach(config ${configs})
        set_target_properties(${target} PROPERTIES
            IMPORTED_LOCATION_${config} ${QT_STANDIN_DIR}/Qt5${module}.dll
            IMPORTED_IMPLIB_${config} ${implib}
            IMPORTED_SONAME_${config} ""
            # The host's OpenGL and EGL libraries, which a Linux Qt Gui names.
            IMPORTED_LINK_DEPENDENT_LIBRARIES_${config} "")
    endforeach()
endforeach()

# SQLite, which the bulk writers call through its C API, is missing for
# Windows too and is treated like Qt: the host's sqlite3.h (the same on every
# platform), and an import library of sqlite3.dll exporting the functions the
# host's libsqlite3 exports, so a link may use exactly SQLite's own API.
# The host's libraries are where its Qt's are: Qt5_DIR is <libdir>/cmake/Qt5.
get_filename_component(host_library_dir ${Qt5_DIR}/../.. ABSOLUTE)
set(host_sqlite ${host_library_dir}/libsqlite3.so.0)
if(NOT EXISTS ${host_sqlite} OR NOT EXISTS /usr/include/sqlite3.h)
    message(FATAL_ERROR "QT_STANDINS: SQLite's host library or header is missing (libsqlite3-dev)")
endif()
execute_process(
    COMMAND ${QT_STANDIN_HOST_NM} -D --defined-only --format=posix ${host_sqlite}
    OUTPUT_VARIABLE sqlite_symbols RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "QT_STANDINS: cannot list the symbols of ${host_sqlite}")
endif()
string(REGEX MATCHALL "(^|\n)sqlite3_[A-Za-z0-9_]+ T" sqlite_exports "${sqlite_symbols}")
string(REGEX REPLACE "(^|\n)(sqlite3_[A-Za-z0-9_]+) T" "\\2\n" sqlite_exports "${sqlite_exports}")
file(WRITE ${QT_STANDIN_DIR}/sqlite3.def "LIBRARY sqlite3.dll\nEXPORTS\n")
file(APPEND ${QT_STANDIN_DIR}/sqlite3.def ${sqlite_exports})
file(COPY /usr/include/sqlite3.h DESTINATION ${QT_STANDIN_DIR}/sqlite)
execute_process(
    COMMAND ${CMAKE_DLLTOOL} --dllname sqlite3.dll --def ${QT_STANDIN_DIR}/sqlite3.def
            --output-lib ${QT_STANDIN_DIR}/libsqlite3.dll.a
    RESULT_VARIABLE dlltool_result)
if(NOT dlltool_result EQUAL 0)
    message(FATAL_ERROR "QT_STANDINS: ${CMAKE_DLLTOOL} failed on sqlite3.def")
endif()
add_library(SQLite::SQLite3 UNKNOWN IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES
    IMPORTED_LOCATION ${QT_STANDIN_DIR}/libsqlite3.dll.a
    INTERFACE_INCLUDE_DIRECTORIES ${QT_STANDIN_DIR}/sqlite)

# The platform definitions of Qt's Windows MinGW build, not the Linux ones.
get_target_property(core_includes Qt5::Core INTERFACE_INCLUDE_DIRECTORIES)
string(REPLACE "/mkspecs/linux-g++" "/mkspecs/win32-g++" core_includes "${core_includes}")
set_target_properties(Qt5::Core PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${core_includes}")

# Qt's headers are the host's: make sure they pick Windows, MinGW and this
# architecture, not what the host's qconfig.h was made for.
unset(qt_headers_fit CACHE)
try_compile(qt_headers_fit ${CMAKE_BINARY_DIR}/qt-standin-probe
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt-standin-probe.cpp
    LINK_LIBRARIES Qt5::Core
    CXX_STANDARD 17
    OUTPUT_VARIABLE probe_output
)
if(NOT qt_headers_fit)
    message(FATAL_ERROR "QT_STANDINS: Qt's headers do not fit this target:\n${probe_output}")
endif()

execute_process(
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/qt-standin-link.sh --index ${exports} ${CMAKE_SIZEOF_VOID_P}
    RESULT_VARIABLE index_result)
if(NOT index_result EQUAL 0)
    message(FATAL_ERROR "QT_STANDINS: cannot index the symbols of the host's Qt")
endif()

set(CMAKE_CXX_LINKER_LAUNCHER
    sh ${CMAKE_CURRENT_LIST_DIR}/qt-standin-link.sh
    ${exports} ${CMAKE_DLLTOOL} ${QT_STANDIN_DIR}/leftovers)
# Rewriting the stand-ins above relinks every program, which writes its list
# of Qt symbols afresh.
file(REMOVE_RECURSE ${QT_STANDIN_DIR}/leftovers)
file(MAKE_DIRECTORY ${QT_STANDIN_DIR}/leftovers)
