# A task router drives barcode tasks through the C functions of quorvex/router_interface.h, on the types of the
# platform layer and of the task setting that those functions take and that running a task needs. Their headers, with
# all that they include, are gathered here into a header set of its own: copied beside the build for add_subdirectory
# users and installed under include/quorvex-router.
set(router_roots
    platform/pipeline/dependency_graph.h platform/pipeline/result_base.h platform/pipeline/task_output.h
    platform/pipeline/work_item.h platform/pipeline/reference_filter.h settings/task_setting.h)
set(router_include_dir ${PROJECT_BINARY_DIR}/router-include)

# The public headers (quorvex/...) are installed anyway and include only each other.
set(queue ${router_roots})
set(router_headers "")
while(queue)
  list(POP_FRONT queue header)
  if(header IN_LIST router_headers OR header MATCHES "^quorvex/")
    continue()
  endif()
  list(APPEND router_headers ${header})
  file(STRINGS src/${header} includes REGEX "^#include [<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "^#include <(opencv2|json)/")
      message(FATAL_ERROR "${header}, a header of the router's, includes a dependency: ${line}")
    endif()
    if(line MATCHES "^#include \"([^\"]+)\"")
      list(APPEND queue ${CMAKE_MATCH_1})
    endif()
  endforeach()
endwhile()

foreach(header IN LISTS router_headers)
  configure_file(src/${header} ${router_include_dir}/${header} COPYONLY)
  cmake_path(GET header PARENT_PATH folder)
  install(FILES src/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorvex-router/${folder})
endforeach()

add_library(QuorvexBarcodeRouter INTERFACE)
add_library(Quorvex::BarcodeRouter ALIAS QuorvexBarcodeRouter)
target_include_directories(QuorvexBarcodeRouter INTERFACE $<BUILD_INTERFACE:${router_include_dir}>
                                                          $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/quorvex-router>)
target_link_libraries(QuorvexBarcodeRouter INTERFACE QuorvexBarcodeReader)
target_compile_features(QuorvexBarcodeRouter INTERFACE cxx_std_20)
set_target_properties(QuorvexBarcodeRouter PROPERTIES EXPORT_NAME BarcodeRouter)
