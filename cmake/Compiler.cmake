set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()

# The sloppiness lets ccache cache the units that use a precompiled header.
find_program(CCACHE ccache)
if(CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE})
endif()

# The standard headers that nearly every unit includes, precompiled for `target` or taken from `reuseFrom`, a target
# of the same compiler options.
set(QUORVEX_PRECOMPILED_HEADERS
    <algorithm> <array> <atomic> <cmath> <condition_variable> <cstdint> <functional> <map> <memory> <mutex>
    <optional> <set> <span> <string> <string_view> <unordered_map> <variant> <vector>)
function(quorvex_precompile target reuseFrom)
  if(reuseFrom)
    target_precompile_headers(${target} REUSE_FROM ${reuseFrom})
  else()
    target_precompile_headers(${target} PRIVATE ${QUORVEX_PRECOMPILED_HEADERS} ${ARGN})
  endif()
endfunction()

# Without contraction a result does not depend on whether the processor has fused multiply-add.
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers -ffp-contract=off -fno-math-errno)

if(QUORVEX_SANITIZERS)
  add_compile_options(-fsanitize=${QUORVEX_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${QUORVEX_SANITIZERS})
endif()
