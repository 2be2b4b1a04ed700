# A docked window's process for the arrangement tests.
add_executable(arrange_window_peer arrange_window.cpp)
target_link_options(arrange_window_peer PRIVATE -municode)
