# A docked window's process for the arrangement tests.
add_executable(arrange_window_peer arrange_window.cpp)
target_link_options(arrange_window_peer PRIVATE -municode)

# A docked window that moves, minimises, restores and maximises itself on request.
add_executable(pair_window_peer pair_window.cpp)
target_link_options(pair_window_peer PRIVATE -municode)

# A host that unloads the library while a docked window is hung.
add_executable(arrange_unload_host unload_host.cpp)
target_include_directories(arrange_unload_host PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_link_options(arrange_unload_host PRIVATE -municode)
