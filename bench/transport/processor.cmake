# Synchronous round trip of the window-message processor beside the bare platform calls.
add_executable(processor_bench processor_bench.cpp)
target_link_libraries(processor_bench PRIVATE vexlink_transport shell32)
if(MINGW)
  target_link_options(processor_bench PRIVATE -municode)
endif()
