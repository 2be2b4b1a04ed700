add_wine_test(proxy_tests SOURCES proxy_tests.cpp LIBS vexlink_viewerlink TIMEOUT 120)
