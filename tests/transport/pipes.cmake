# Pipe frames and the named-pipe channel, each against a peer process.
add_wine_test(pipe_frame_tests SOURCES pipe_frame_tests.cpp LIBS vexlink_transport TIMEOUT 120)
add_dependencies(pipe_frame_tests pipe_frame_peer)
add_wine_test(pipe_channel_tests SOURCES pipe_channel_tests.cpp LIBS vexlink_transport advapi32
              TIMEOUT 240)
add_dependencies(pipe_channel_tests pipe_channel_peer)
add_wine_test(pipe_processor_tests SOURCES pipe_processor_tests.cpp
              LIBS vexlink_transport vexlink_viewerlink psapi TIMEOUT 300)
target_include_directories(pipe_processor_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/peers)
add_dependencies(pipe_processor_tests pipe_processor_peer)
add_wine_test(pipe_leak_tests SOURCES pipe_leak_tests.cpp LIBS vexlink_transport psapi TIMEOUT 400)
target_include_directories(pipe_leak_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/peers)
add_dependencies(pipe_leak_tests pipe_processor_peer)
add_wine_test(pipe_fault_tests SOURCES pipe_fault_tests.cpp LIBS vexlink_transport psapi
              TIMEOUT 300)
target_include_directories(pipe_fault_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/peers)
add_dependencies(pipe_fault_tests pipe_fault_peer pipe_processor_peer)
