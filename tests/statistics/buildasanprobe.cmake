# Builds telemetryexitprobe with AddressSanitizer into a build folder of its
# own (BINARY_DIR), for tst_telemetryasan. Run by CTest as the set-up of that
# test:  cmake -D SOURCE_DIR=... -D BINARY_DIR=... -D GENERATOR=... -P buildasanprobe.cmake
foreach(variable SOURCE_DIR BINARY_DIR GENERATOR)
    if(NOT ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
            -DCMAKE_BUILD_TYPE=Debug -DKAVRO_SANITIZE=address
    RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "configuring the AddressSanitizer build failed")
endif()
execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target telemetryexitprobe -j 2
    RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "building the AddressSanitizer probe failed")
endif()
