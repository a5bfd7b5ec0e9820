find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(QUORVEX_PACKAGES REQUIRED IMPORTED_TARGET lept libpng zlib libjpeg libtiff-4 libexif jsoncpp)

# Debian ships OpenCV's CMake package only with the full set of modules, so ours are looked up one by one.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)

add_library(quorvex_dependencies INTERFACE)
target_include_directories(quorvex_dependencies SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
foreach(module core imgproc dnn)
  find_library(OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
  target_link_libraries(quorvex_dependencies INTERFACE ${OPENCV_${module}_LIBRARY})
endforeach()
target_link_libraries(quorvex_dependencies INTERFACE PkgConfig::QUORVEX_PACKAGES Threads::Threads ${CMAKE_DL_LIBS})
