# Far ends of the pipe transport's tests.
add_executable(pipe_frame_peer pipe_frame_peer.cpp)
target_link_libraries(pipe_frame_peer PRIVATE vexlink_transport)
if(MINGW)
  target_link_options(pipe_frame_peer PRIVATE -municode)
endif()
