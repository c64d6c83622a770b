# Warnings for our own code, linked PRIVATE by every target.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
# The test command's ordinary round builds with warnings as errors, so that a
# warning cannot slip in unnoticed; by hand a warning should not stop a build.
option(LUMETTA_WERROR "Treat warnings in our own code as errors" OFF)
if(LUMETTA_WERROR)
    target_compile_options(project_warnings INTERFACE -Werror)
endif()

# The engine's results are defined to the bit: the compiler must never fuse a
# multiply and an add or reorder floating-point arithmetic.
add_library(exact_float INTERFACE)
target_compile_options(exact_float INTERFACE -ffp-contract=off -fno-fast-math)

option(LUMETTA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(LUMETTA_FUZZ "Build the libFuzzer targets (clang; instruments everything with ASan and UBSan)" OFF)
option(LUMETTA_TSAN "Build with ThreadSanitizer" OFF)
if(LUMETTA_SANITIZE AND LUMETTA_TSAN)
    message(FATAL_ERROR "LUMETTA_SANITIZE and LUMETTA_TSAN cannot be combined")
endif()
if(LUMETTA_SANITIZE)
    # GCC's flow analysis sees uninitialised members inside the standard
    # library's std::function once ASan has rewritten the code; a known false
    # alarm that would otherwise end every sanitizer build in warnings.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
                        $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
    add_link_options(-fsanitize=address,undefined)
endif()
if(LUMETTA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "LUMETTA_FUZZ needs clang: CC=clang CXX=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
if(LUMETTA_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

option(LUMETTA_REGISTER_SERVERS "Register the built servers in the user's registry store" ON)

# Finishes a component server library: the static units inside (the module's
# own Locale and StringStorage, say) stay private to it, it is installed into
# the program folder, and an ordinary build registers it. Sanitizer builds are
# for tests; their libraries cannot be loaded by the ordinary programs, so they
# stay out of the user's registry.
function(lumetta_component_server target description)
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
    install(TARGETS ${target} LIBRARY DESTINATION ${LUMETTA_INSTALL_DIR})
    if(LUMETTA_REGISTER_SERVERS AND NOT LUMETTA_SANITIZE AND NOT LUMETTA_TSAN)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND regsvr $<TARGET_FILE:${target}>
            COMMENT "Registering ${description}"
            VERBATIM)
    endif()
endfunction()

# Adds a GoogleTest executable whose tests CTest runs one by one. Tests that
# share something outside their process (the executable's log file, say) name
# it as RESOURCE_LOCK so that a parallel ctest runs them one after another.
# WIDGETS makes a widget test: its main (platform/widgets/testsupport) runs
# it on Qt's offscreen platform with a private runtime folder, also when CTest
# lists its tests at build time.
function(lumetta_add_test name)
    cmake_parse_arguments(ARG "WIDGETS" "RESOURCE_LOCK" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    # Test programs stay out of the program folder.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(ARG_WIDGETS)
        target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} lumetta_widget_test_main GTest::gmock project_warnings)
    else()
        target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest_main project_warnings)
    endif()
    set(properties ENVIRONMENT "LUMETTA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    if(ARG_RESOURCE_LOCK)
        list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        PROPERTIES ${properties}
        DISCOVERY_TIMEOUT 60)
endfunction()

# A developer's repeated builds (several build folders, several checkouts) reuse
# each other's objects through ccache when it is installed; CI has none and
# builds as before.
find_program(LUMETTA_CCACHE ccache)
if(LUMETTA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER ${LUMETTA_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${LUMETTA_CCACHE})
endif()

# Installs <prefix>/bin/<name>, a relative link to a program of the installed
# program folder, so the program is on the PATH while it still finds its
# folder (the program folder is where /proc/self/exe leads, past the link).
# Relative, so that a tree staged with DESTDIR or moved elsewhere keeps
# working; the link is listed in install_manifest.txt for uninstalling.
function(lumetta_install_command_link target)
    file(RELATIVE_PATH folder ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${LUMETTA_INSTALL_DIR})
    set(name $<TARGET_FILE_NAME:${target}>)
    install(CODE "
        set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\")
        message(STATUS \"Installing: \${link} -> ${folder}/${name}\")
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        file(CREATE_LINK \"${folder}/${name}\" \"\${link}\" SYMBOLIC)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\")")
endfunction()
