# The simulated speaker's Xmodem receiver, a library of its own so that the
# simulator and the transfer tests link one copy of it.
add_library(xmodemreceiver STATIC
    ${CMAKE_CURRENT_LIST_DIR}/xmodemreceiver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/xmodemreceiver.h
)
target_include_directories(xmodemreceiver PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(xmodemreceiver PUBLIC Qt::Core PRIVATE atprotocol)
