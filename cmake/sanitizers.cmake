# ZOZ_SANITIZE=ON builds every target with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer (part of ASan on Linux).
option(ZOZ_SANITIZE "Build with ASan, UBSan and LSan" OFF)
if(ZOZ_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
