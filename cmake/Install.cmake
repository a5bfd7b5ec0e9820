include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvexBarcodeReader)

install(DIRECTORY include/quorvex TYPE INCLUDE)
install(TARGETS QuorvexBarcodeReader EXPORT QuorvexBarcodeReaderConfig INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT QuorvexBarcodeReaderConfig NAMESPACE Quorvex:: DESTINATION ${package_dir})
write_basic_package_version_file(QuorvexBarcodeReaderConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvexBarcodeReaderConfigVersion.cmake DESTINATION ${package_dir})

# The pkg-config file finds everything from its own place, so it holds for any --prefix.
file(RELATIVE_PATH QUORVEX_LIBDIR_TO_INCLUDEDIR ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/QuorvexBarcodeReader.pc.in QuorvexBarcodeReader.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/QuorvexBarcodeReader.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
