# ZOZ_SANITIZE=ON builds every target with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer (part of ASan on Linux).
option(ZOZ_SANITIZE "Build with ASan, UBSan and LSan" OFF)
if(ZOZ_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# ZOZ_SANITIZE_THREAD=ON builds every target with ThreadSanitizer, which cannot
# be combined with ASan in one build.
option(ZOZ_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
if(ZOZ_SANITIZE_THREAD)
    if(ZOZ_SANITIZE)
        message(FATAL_ERROR "ZOZ_SANITIZE and ZOZ_SANITIZE_THREAD exclude each other")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# ZOZ_FUZZ=ON (clang only) builds the libFuzzer targets of tests/fuzz, and
# every library with ASan, UBSan and the fuzzer's coverage: the target that
# serves whole requests is guided through the daemon and the plug-in too.
option(ZOZ_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(ZOZ_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ZOZ_FUZZ needs clang++ (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
