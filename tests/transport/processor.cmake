# The message window, the map transfer and the window-message processor; the
# cross-process cases run against processor_peer.
foreach(test wnd_tests mapping_tests processor_tests)
  add_wine_test(${test} SOURCES ${test}.cpp LIBS vexlink_transport TIMEOUT 600)
  target_include_directories(${test} PRIVATE ${CMAKE_SOURCE_DIR}/tests/peers)
  add_dependencies(${test} processor_peer)
endforeach()
add_wine_test(blob_cache_tests SOURCES blob_cache_tests.cpp LIBS vexlink_transport)
target_include_directories(blob_cache_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/peers)
