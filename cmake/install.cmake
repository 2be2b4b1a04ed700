# What a Windows developer takes: the two DLLs, their C headers, and the import
# libraries with the .def files to link against them.
install(TARGETS vexlink ZLKLib
        RUNTIME DESTINATION bin
        ARCHIVE DESTINATION lib)
install(FILES ${CMAKE_SOURCE_DIR}/include/vexlink.h ${CMAKE_SOURCE_DIR}/include/zlklib.h
        DESTINATION include)
install(FILES ${CMAKE_SOURCE_DIR}/viewerlink/dll/vexlink.def ${CMAKE_SOURCE_DIR}/arrange/ZLKLib.def
        DESTINATION lib)
