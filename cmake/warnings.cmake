# The warnings of our own targets. -Werror: a warning in our code fails the
# build (QZ_WERROR=OFF turns that off for a compiler this project has not
# been built with).
option(QZ_WERROR "Treat warnings in the project's own code as errors" ON)

function(qz_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wno-unused-parameter)
    # GCC 12 reports std::string's inlined copies as overlapping (-Wrestrict)
    # at -O2 inside libstdc++'s own char_traits.h, for code that is correct:
    # a known false positive of that release, not a fault of ours.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(QZ_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
