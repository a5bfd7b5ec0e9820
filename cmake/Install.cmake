include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvexBarcodeReader)

install(DIRECTORY include/quorvex TYPE INCLUDE)
install(TARGETS QuorvexBarcodeReader QuorvexBarcodeRouter EXPORT QuorvexBarcodeReaderConfig
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT QuorvexBarcodeReaderConfig NAMESPACE Quorvex:: DESTINATION ${package_dir})
write_basic_package_version_file(QuorvexBarcodeReaderConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvexBarcodeReaderConfigVersion.cmake DESTINATION ${package_dir})

# The pkg-config file finds everything from its own place, so it holds for any --prefix.
file(RELATIVE_PATH QUORVEX_LIBDIR_TO_INCLUDEDIR ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
foreach(package IN ITEMS QuorvexBarcodeReader QuorvexBarcodeRouter)
  configure_file(cmake/${package}.pc.in ${package}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${package}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The command-line tool and the templates, which it looks for in the share folder beside its own.
file(RELATIVE_PATH QUORVEX_BINDIR_TO_LIBDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(read_barcodes PROPERTIES INSTALL_RPATH "$ORIGIN/${QUORVEX_BINDIR_TO_LIBDIR}")
install(TARGETS read_barcodes)
install(FILES ${templates} DESTINATION ${CMAKE_INSTALL_DATADIR}/QuorvexBarcodeReader/templates)
