# The far end of the window-message processor's tests.
add_executable(processor_peer processor_peer.cpp)
target_link_libraries(processor_peer PRIVATE vexlink_transport shell32)
if(MINGW)
  target_link_options(processor_peer PRIVATE -municode)
endif()
