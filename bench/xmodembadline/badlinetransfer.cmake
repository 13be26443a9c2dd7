# One transfer over a bad line, shared by the benchmark and the suite's
# short version of it.
add_library(badlinetransfer STATIC
    ${CMAKE_CURRENT_LIST_DIR}/badlinetransfer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/badlinetransfer.h
)
target_include_directories(badlinetransfer PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(badlinetransfer PUBLIC speakersimcore ostrelcore Qt::Core)
