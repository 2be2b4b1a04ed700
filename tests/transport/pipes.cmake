# Pipe frames and the named-pipe channel, each against a peer process.
add_wine_test(pipe_frame_tests SOURCES pipe_frame_tests.cpp LIBS vexlink_transport TIMEOUT 120)
add_dependencies(pipe_frame_tests pipe_frame_peer)
