# The viewer stand-in's script and log text, and the stand-in run as a real peer.
add_wine_test(standin_tests SOURCES standin_script_tests.cpp standin_process_tests.cpp
              LIBS standin_script vexlink_viewerlink TIMEOUT 120)
add_dependencies(standin_tests viewer_standin)

# The demo end to end, under ids of its own. A program that dies can still exit
# 0 under Wine, so the demo passes only on its closing success line.
add_test(NAME demo_host
         COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:demo_host> DemoConsole-ctest DemoViewer-ctest)
set_tests_properties(demo_host PROPERTIES TIMEOUT 120
                     PASS_REGULAR_EXPRESSION "demo finished: every step succeeded")
