# Port discovery and hot-plug: the matching rules, the scans each tool runs,
# the platform interface with its Windows and Linux backends, and the
# registry of simulated speakers.
target_sources(devicelink PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/devicechange.h
    ${CMAKE_CURRENT_LIST_DIR}/devicechangequeue.cpp ${CMAKE_CURRENT_LIST_DIR}/devicechangequeue.h
    ${CMAKE_CURRENT_LIST_DIR}/discoverylog.h
    ${CMAKE_CURRENT_LIST_DIR}/discoverypolicy.cpp ${CMAKE_CURRENT_LIST_DIR}/discoverypolicy.h
    ${CMAKE_CURRENT_LIST_DIR}/interfacepath.cpp ${CMAKE_CURRENT_LIST_DIR}/interfacepath.h
    ${CMAKE_CURRENT_LIST_DIR}/portcandidate.h
    ${CMAKE_CURRENT_LIST_DIR}/portdiscovery.cpp ${CMAKE_CURRENT_LIST_DIR}/portdiscovery.h
    ${CMAKE_CURRENT_LIST_DIR}/portidentity.cpp ${CMAKE_CURRENT_LIST_DIR}/portidentity.h
    ${CMAKE_CURRENT_LIST_DIR}/portplatform.cpp ${CMAKE_CURRENT_LIST_DIR}/portplatform.h
    ${CMAKE_CURRENT_LIST_DIR}/portrules.cpp ${CMAKE_CURRENT_LIST_DIR}/portrules.h
    ${CMAKE_CURRENT_LIST_DIR}/virtualportentry.cpp ${CMAKE_CURRENT_LIST_DIR}/virtualportentry.h
    ${CMAKE_CURRENT_LIST_DIR}/virtualports.cpp ${CMAKE_CURRENT_LIST_DIR}/virtualports.h
    ${CMAKE_CURRENT_LIST_DIR}/virtualportwatcher.cpp ${CMAKE_CURRENT_LIST_DIR}/virtualportwatcher.h
)

if(WIN32)
    target_sources(devicelink PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/portplatform_win.cpp ${CMAKE_CURRENT_LIST_DIR}/portplatform_win.h)
    target_link_libraries(devicelink PUBLIC setupapi)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
    target_sources(devicelink PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/portplatform_linux.cpp ${CMAKE_CURRENT_LIST_DIR}/portplatform_linux.h)
    target_link_libraries(devicelink PUBLIC PkgConfig::LIBUDEV)
endif()
