# One helper per kind of target, so each layer's CMakeLists stays a few lines.
# Sources are taken from the layer's folder; CONFIGURE_DEPENDS picks up new files.

# vesk_publish_headers(TARGET <target> DIR <dir>): the target's headers, and only its own, on the
# include path of the target and of whatever links it, under their path from the source root
# ("VeskMac/capture/X.h"). The source root itself is on no library's path, so an include of a
# layer or folder a target does not link fails to compile.
function(vesk_publish_headers)
    cmake_parse_arguments(ARG "" "TARGET;DIR" "" ${ARGN})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${ARG_DIR})
    set(root ${CMAKE_BINARY_DIR}/include/${ARG_TARGET})
    set(link ${root}/${relative})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(IS_SYMLINK ${link})
        file(READ_SYMLINK ${link} points_to)
        if(NOT points_to STREQUAL ARG_DIR)
            file(REMOVE ${link})
        endif()
    endif()
    if(NOT EXISTS ${link})
        file(CREATE_LINK ${ARG_DIR} ${link} SYMBOLIC)
    endif()
    target_include_directories(${ARG_TARGET} PUBLIC ${root})
endfunction()

# vesk_add_library(NAME DIR <dir> [EXCLUDE <folder>...] [DEPS ...] [PRIVATE_DEPS ...]): the
# sources under dir but those of the EXCLUDE folders (relative to dir), libraries of their own.
function(vesk_add_library name)
    cmake_parse_arguments(ARG "" "DIR" "EXCLUDE;DEPS;PRIVATE_DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h ${ARG_DIR}/*.qrc)
    foreach(folder ${ARG_EXCLUDE})
        list(FILTER sources EXCLUDE REGEX "^${ARG_DIR}/${folder}/")
    endforeach()
    add_library(${name} SHARED ${sources})
    vesk_publish_headers(TARGET ${name} DIR ${ARG_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE vesk_settings ${ARG_PRIVATE_DEPS})
endfunction()

# vesk_add_test(NAME DIR <dir> SUPPORT <test-support library> [DEPS ...] [TEST_PROPERTIES ...]):
# one GoogleTest executable per source folder, over the test support of its layer; TEST_PROPERTIES
# go on each of its tests.
function(vesk_add_test name)
    cmake_parse_arguments(ARG "" "DIR;SUPPORT" "DEPS;TEST_PROPERTIES" ${ARGN})
    if(NOT ARG_SUPPORT)
        message(FATAL_ERROR "vesk_add_test(${name}): name the test support library of its layer")
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h ${ARG_DIR}/*.qrc)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE vesk_settings ${ARG_SUPPORT} VeskTestMain ${ARG_DEPS}
        GTest::gtest GTest::gmock)
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${ARG_TEST_PROPERTIES})
endfunction()

# vesk_add_info_resource(TARGET <target> BUNDLE <name> TEMPLATE <file.json.in>)
# Configures a deliverable's Info JSON from cache variables and embeds it as the Qt
# resource ":/vesk/info/<name>.json", which the foundation's bundle information reads.
function(vesk_add_info_resource)
    cmake_parse_arguments(ARG "" "TARGET;BUNDLE;TEMPLATE" "" ${ARGN})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/info/${ARG_BUNDLE}.json)
    # The analytics switch is read as text ("true" switches it on), never as CMake's ON/OFF.
    if(VESK_POSTHOG_ENABLED)
        set(VESK_POSTHOG_ENABLED_TEXT "true")
    else()
        set(VESK_POSTHOG_ENABLED_TEXT "false")
    endif()
    configure_file(${ARG_TEMPLATE} ${out} @ONLY)
    qt_add_resources(${ARG_TARGET} "${ARG_BUNDLE}_info"
        PREFIX "/vesk/info" BASE ${CMAKE_CURRENT_BINARY_DIR}/info FILES ${out})
endfunction()
