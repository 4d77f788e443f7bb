cmake_minimum_required(VERSION 3.25)
# Installs BUILD_DIR into a fresh STAGE folder: cmake --install with
# DESTDIR=STAGE and --prefix PREFIX.
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
