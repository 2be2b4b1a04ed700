# A docked window's process for the arrangement tests.
add_executable(arrange_window_peer arrange_window.cpp)
target_link_options(arrange_window_peer PRIVATE -municode)

# A docked window that moves, minimises, restores and maximises itself on request.
add_executable(pair_window_peer pair_window.cpp)
target_link_options(pair_window_peer PRIVATE -municode)
