# What a program that starts the built tools on X needs (see toolonx.h):
# xcb, the tools' paths as TOOL_PROGRAMS ("name=path,name=path", every tool
# built so far), and the tools built before it. Sets TOOLONX_FOUND.
# Linux only: it starts X servers and reads the tools' /proc entries.
set(TOOLONX_FOUND FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
        pkg_check_modules(XCB QUIET IMPORTED_TARGET xcb)
    endif()
    set(TOOLONX_FOUND ${XCB_FOUND})
endif()
set(TOOLONX_DIR ${CMAKE_CURRENT_LIST_DIR})

function(toolonx_link target)
    set(programs)
    foreach(tool brackwell fenwright ostrel harrowgate dunmere pellory)
        if(TARGET ${tool})
            list(APPEND programs "${tool}=$<TARGET_FILE:${tool}>")
            add_dependencies(${target} ${tool})
        endif()
    endforeach()
    string(REPLACE ";" "," programs "${programs}")
    target_include_directories(${target} PRIVATE ${TOOLONX_DIR})
    target_link_libraries(${target} PRIVATE PkgConfig::XCB)
    target_compile_definitions(${target} PRIVATE TOOL_PROGRAMS="${programs}")
endfunction()
