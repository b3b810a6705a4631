# qx742_add_library(<folder> SOURCES ... DEPENDS ...)
# One static library per source folder, named qx742_<folder>.
function(qx742_add_library folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    set(target qx742_${folder})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
endfunction()

# qx742_add_test(<name> SOURCES ... DEPENDS ...)
# One Qt Test executable per test file, registered with CTest and run headless.
function(qx742_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_DEPENDS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QX742_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}/tests"
        TIMEOUT ${ARG_TIMEOUT})
endfunction()
