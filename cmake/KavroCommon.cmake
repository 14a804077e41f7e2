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

set(KAVRO_RUN_IN_SANDBOX "${CMAKE_CURRENT_LIST_DIR}/run-in-sandbox.sh")

# kavro_add_test(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <seconds>])
# Registers a Qt Test executable with CTest. Every run of a test starts in a
# sandbox home of its own, made afresh by run-in-sandbox.sh: HOME, the XDG
# folders and TMPDIR point into build/<folder>/<name>.home, so no test sees
# the real home directory or what an earlier run left behind. Every test runs
# on the offscreen platform, so a test may show widgets without a display.
function(kavro_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "kavro_add_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE kavro_common kavro_testsupport Qt6::Test ${ARG_LIBS})
    set(sandbox "${CMAKE_CURRENT_BINARY_DIR}/${name}.home")
    add_test(NAME ${name} COMMAND "${KAVRO_RUN_IN_SANDBOX}" "${sandbox}" $<TARGET_FILE:${name}>)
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
endfunction()
