# Qt's headers, precompiled once for the whole tree and reused by every library, test and program
# built on the tool's libraries: parsing them was most of the work of compiling a small file. A
# precompiled header serves only files compiled with the same macros, so the shared one is made
# with exactly the Qt macros all of those have (Widgets and SerialPort, through qx742_platform);
# -Winvalid-pch tells when a target stops matching it.
option(QX742_PCH "Precompile Qt's headers once and reuse them in every target on the tool's libraries" ON)
if(QX742_PCH)
    add_library(qx742_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
    target_link_libraries(qx742_pch PRIVATE Qt6::Widgets Qt6::SerialPort)
    # Qt Test's headers, not its macros: only the tests define those.
    target_include_directories(qx742_pch PRIVATE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    target_precompile_headers(qx742_pch PRIVATE <QtWidgets> <QtSerialPort> <QtTest>)
    # ccache caches files compiled with a precompiled header only when told that it may trust the
    # header's macros and time stamps.
    if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
        set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
    endif()
endif()

# qx742_reuse_pch(<target>): <target> links a qx742_ library (and with it Qt Widgets and SerialPort).
function(qx742_reuse_pch target)
    if(QX742_PCH)
        target_precompile_headers(${target} REUSE_FROM qx742_pch)
        if(NOT MSVC)
            target_compile_options(${target} PRIVATE -Winvalid-pch)
        endif()
    endif()
endfunction()

# qx742_add_library(<folder> SOURCES ... DEPENDS ...)
# One static library per source folder, named qx742_<folder>.
function(qx742_add_library folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    set(target qx742_${folder})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
    qx742_reuse_pch(${target})
    set_property(GLOBAL APPEND PROPERTY QX742_LIBRARIES ${target})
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

# qx742_add_test(<name> SOURCES ... DEPENDS ... [TIMEOUT s] [SPLIT <part>... [SPLIT_OPTION <option>]])
# One Qt Test executable per test file, registered with CTest and run headless. With SPLIT the
# executable is registered once a part, as <name>_<part> with "[<option>] <part>" (commas in a part
# become "_" in its name), so that ctest -j runs the parts of a long test side by side. Without an
# option a part is what Qt Test takes on its command line: test functions.
function(qx742_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;SPLIT_OPTION" "SOURCES;DEPENDS;SPLIT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_DEPENDS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    get_property(libraries GLOBAL PROPERTY QX742_LIBRARIES)
    foreach(dependency ${ARG_DEPENDS})
        if(dependency IN_LIST libraries)
            qx742_reuse_pch(${name})
            # Qt Test names each test's folders in macros (for QFINDTESTDATA, which no test uses):
            # they differ from test to test and would keep the shared headers from being used.
            target_compile_options(${name} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
            # A test includes its own moc file: the generated collection is empty, and loading the
            # shared headers would be most of the test's compile time.
            set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
                                        TARGET_DIRECTORY ${name} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
            break()
        endif()
    endforeach()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(tests "")
    if(ARG_SPLIT)
        foreach(part ${ARG_SPLIT})
            string(REPLACE "," "_" suffix "${part}")
            add_test(NAME ${name}_${suffix} COMMAND ${name} ${ARG_SPLIT_OPTION} ${part})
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
