add_wine_test(qv_console_tests SOURCES qv_console_tests.cpp LIBS vexlink_viewerlink)
# The C interface through the real DLL, against the viewer stand-in.
add_wine_test(qv_link_tests SOURCES qv_link_tests.cpp LIBS vexlink TIMEOUT 300)
add_dependencies(qv_link_tests viewer_standin)
target_include_directories(qv_link_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR}/transport)
# Callbacks that delete the state or renew the link, with freed memory kept
# and checked by the program's own operator new and delete.
add_wine_test(qv_lifetime_tests SOURCES qv_lifetime_tests.cpp quarantine_allocator.cpp
              LIBS vexlink_viewerlink TIMEOUT 120)
add_dependencies(qv_lifetime_tests viewer_standin)
# The exports are called from the static library, not imported from the DLL.
target_compile_definitions(qv_lifetime_tests PRIVATE VEXLINK_BUILD)
