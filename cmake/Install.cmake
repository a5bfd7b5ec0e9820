include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvexBarcodeReader)
set(QUORVEX_TEMPLATES_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/QuorvexBarcodeReader/templates)

install(DIRECTORY include/quorvex TYPE INCLUDE)
install(TARGETS QuorvexBarcodeReader QuorvexBarcodeRouter EXPORT QuorvexBarcodeReaderTargets
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT QuorvexBarcodeReaderTargets NAMESPACE Quorvex:: DESTINATION ${package_dir})
configure_package_config_file(cmake/QuorvexBarcodeReaderConfig.cmake.in QuorvexBarcodeReaderConfig.cmake
                              INSTALL_DESTINATION ${package_dir} PATH_VARS QUORVEX_TEMPLATES_INSTALL_DIR)
write_basic_package_version_file(QuorvexBarcodeReaderConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvexBarcodeReaderConfig.cmake
              ${PROJECT_BINARY_DIR}/QuorvexBarcodeReaderConfigVersion.cmake DESTINATION ${package_dir})

# The pkg-config files find everything from their own place, so they hold for any --prefix.
file(RELATIVE_PATH QUORVEX_PKGCONFIGDIR_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" QUORVEX_PKGCONFIGDIR_TO_PREFIX ${QUORVEX_PKGCONFIGDIR_TO_PREFIX})
foreach(package IN ITEMS QuorvexBarcodeReader QuorvexBarcodeRouter)
  configure_file(cmake/${package}.pc.in ${package}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${package}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The command-line tool and the templates, which it looks for in the share folder beside its own.
file(RELATIVE_PATH QUORVEX_BINDIR_TO_LIBDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(read_barcodes PROPERTIES INSTALL_RPATH "$ORIGIN/${QUORVEX_BINDIR_TO_LIBDIR}")
install(TARGETS read_barcodes)
install(FILES ${templates} DESTINATION ${QUORVEX_TEMPLATES_INSTALL_DIR})
