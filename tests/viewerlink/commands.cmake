# The command layer: proxies against a recording processor, then proxies and
# the connection across processes against command_peer.
add_wine_test(proxy_tests SOURCES proxy_tests.cpp LIBS vexlink_viewerlink TIMEOUT 120)

add_executable(command_peer command_peer.cpp)
target_link_libraries(command_peer PRIVATE vexlink_transport shell32)
if(MINGW)
  target_link_options(command_peer PRIVATE -municode)
endif()

foreach(test proxy_wire_tests command_connection_tests)
  add_wine_test(${test} SOURCES ${test}.cpp LIBS vexlink_viewerlink TIMEOUT 300)
  add_dependencies(${test} command_peer)
endforeach()
