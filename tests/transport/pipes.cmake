# Pipe frames and the named-pipe channel, each against a peer process.
add_wine_test(pipe_frame_tests SOURCES pipe_frame_tests.cpp LIBS vexlink_transport TIMEOUT 120)
add_dependencies(pipe_frame_tests pipe_frame_peer)
add_wine_test(pipe_channel_tests SOURCES pipe_channel_tests.cpp LIBS vexlink_transport advapi32
              TIMEOUT 240)
add_dependencies(pipe_channel_tests pipe_channel_peer)
