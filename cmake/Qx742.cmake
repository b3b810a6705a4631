# qx742_add_library(<folder> SOURCES ... DEPENDS ...)
# One static library per source folder, named qx742_<folder>.
function(qx742_add_library folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    set(target qx742_${folder})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
endfunction()

# Run-time options of the sanitized build for every test and what it starts (the simulator too):
# the first report ends the process, leaks are reported at exit, and every report is also kept in
# <build>/sanitizer-reports/ so that one from a child process fails the run (scripts/test.sh).
set(QX742_TEST_ENVIRONMENT "")
if(QX742_SANITIZE)
    set(QX742_SANITIZER_REPORTS ${CMAKE_BINARY_DIR}/sanitizer-reports)
    set(QX742_TEST_ENVIRONMENT
        "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:log_path=${QX742_SANITIZER_REPORTS}/asan"
        "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=${QX742_SANITIZER_REPORTS}/ubsan"
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0")
endif()

# qx742_add_test(<name> SOURCES ... DEPENDS ... [TIMEOUT s] [SPLIT <option> <part>...])
# One Qt Test executable per test file, registered with CTest and run headless. With SPLIT the
# executable is registered once a part, as <name>_<part> with "<option> <part>" (commas in a part
# become "_" in its name), so that ctest -j runs the parts of a long test side by side.
function(qx742_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPENDS;SPLIT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_DEPENDS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(tests "")
    if(ARG_SPLIT)
        list(POP_FRONT ARG_SPLIT option)
        foreach(part ${ARG_SPLIT})
            string(REPLACE "," "_" suffix "${part}")
            add_test(NAME ${name}_${suffix} COMMAND ${name} ${option} ${part})
            list(APPEND tests ${name}_${suffix})
        endforeach()
    else()
        add_test(NAME ${name} COMMAND ${name})
        set(tests ${name})
    endif()
    set_tests_properties(${tests} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QX742_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}/tests;${QX742_TEST_ENVIRONMENT}"
        TIMEOUT ${ARG_TIMEOUT})
endfunction()
