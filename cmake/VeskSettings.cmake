# Warnings, hardening and Qt strictness, carried by one interface target.
add_library(vesk_settings INTERFACE)
target_compile_options(vesk_settings INTERFACE -Wall -Wextra -Wpedantic
    -Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor -Wcast-qual)
if(VESK_WERROR)
    target_compile_options(vesk_settings INTERFACE -Werror)
endif()
target_compile_definitions(vesk_settings INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS QT_STRICT_ITERATORS
    $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_definitions(vesk_settings INTERFACE _FORTIFY_SOURCE=2)
endif()

if(VESK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(VESK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VESK_FUZZ needs clang (libFuzzer)")
    endif()
    # clang 14 cannot emit the function-type check inside coroutines ("Cannot represent a
    # difference across sections"), so that one check is left out.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
        -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
