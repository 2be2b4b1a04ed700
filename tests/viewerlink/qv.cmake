add_wine_test(qv_console_tests SOURCES qv_console_tests.cpp LIBS vexlink_viewerlink)
# The C interface through the real DLL, against the viewer stand-in.
add_wine_test(qv_link_tests SOURCES qv_link_tests.cpp LIBS vexlink TIMEOUT 300)
add_dependencies(qv_link_tests viewer_standin)
target_include_directories(qv_link_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR}/transport)
