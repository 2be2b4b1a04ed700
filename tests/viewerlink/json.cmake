add_wine_test(json_tests SOURCES json_tests.cpp LIBS vexlink_viewerlink TIMEOUT 120)
