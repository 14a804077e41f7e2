# Settings every target of the project shares: language level, warnings,
# the Qt string-safety defines, and the Windows defines for the Win32 forms.
add_library(kavro_common INTERFACE)
target_compile_features(kavro_common INTERFACE cxx_std_17)
target_compile_options(kavro_common INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>
)
target_compile_definitions(kavro_common INTERFACE
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    $<$<PLATFORM_ID:Windows>:UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX>
)

# KAVRO_SANITIZE builds every target with these sanitizers (the list that
# -fsanitize= takes, e.g. "address" or "address,undefined").
set(KAVRO_SANITIZE "" CACHE STRING "Sanitizers for every target (-fsanitize=...), e.g. address")
if(KAVRO_SANITIZE)
    target_compile_options(kavro_common INTERFACE -fsanitize=${KAVRO_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(kavro_common INTERFACE -fsanitize=${KAVRO_SANITIZE})
endif()

# kavro_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI])
# Registers a Qt Test executable with CTest. Every test runs with HOME and the
# XDG folders inside its own build folder, so no test sees the real home
# directory; GUI tests run on the offscreen platform.
function(kavro_add_test name)
    cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE kavro_common kavro_testsupport Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set(sandbox "${CMAKE_CURRENT_BINARY_DIR}/${name}.home")
    set(env
        "HOME=${sandbox}"
        "XDG_CONFIG_HOME=${sandbox}/.config"
        "XDG_CACHE_HOME=${sandbox}/.cache"
        "XDG_DATA_HOME=${sandbox}/.local/share"
        "XDG_RUNTIME_DIR=${sandbox}/runtime"
        "TMPDIR=${sandbox}/tmp"
        "KAVRO_TEST_HOME=${sandbox}"
        "QT_QPA_PLATFORM=offscreen")
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
    file(MAKE_DIRECTORY "${sandbox}/.config" "${sandbox}/.cache" "${sandbox}/.local/share"
                        "${sandbox}/tmp" "${sandbox}/Desktop")
    # The runtime folder must be private, or Qt refuses it.
    file(MAKE_DIRECTORY "${sandbox}/runtime")
    file(CHMOD "${sandbox}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()
