# Configures small projects on the build helpers with one module in each of host/, sdk/ and src/
# and one test module, and checks that a module naming or including a module of a higher layer
# fails the configuration with the breach named, while every downward use configures.
#   cmake -DVISTREL_CMAKE=<cmake/Vistrel.cmake> -DWORK=<folder> -P CheckModuleLayers.cmake

cmake_minimum_required(VERSION 3.18)

# Each case: name | LIBS of host/a | of sdk/b | of src/c | an include added to one file ("" for none)
# | the breach the error must name ("" when the project must configure).
set(cases
    "downward||host_a|sdk_b host_a|src/c/c.cpp:sdk/b/b.h|"
    "src_root_include_in_src||||src/c/c.cpp:c/c_own.h|"
    "host_names_sdk|sdk_b||||host_a names sdk_b in LIBS"
    "sdk_names_src||src_c|||sdk_b names src_c in LIBS"
    "host_names_tests|tests_t||||host_a names tests_t in LIBS"
    "sdk_includes_src_path||||sdk/b/b.cpp:src/c/c.h|sdk/b/b.cpp (sdk_b) includes \"src/c/c.h\""
    "sdk_includes_src_root||||sdk/b/b.cpp:c/c.h|sdk/b/b.cpp (sdk_b) includes \"c/c.h\""
    "host_includes_sdk||||host/a/a.h:sdk/b/b.h|host/a/a.h (host_a) includes \"sdk/b/b.h\""
    "src_includes_tests||||src/c/c.cpp:tests/t/t.h|src/c/c.cpp (src_c) includes \"tests/t/t.h\"")

foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}|.")   # the dot keeps an empty last field
    list(GET fields 0 name)
    list(GET fields 1 host_libs)
    list(GET fields 2 sdk_libs)
    list(GET fields 3 src_libs)
    list(GET fields 4 include)
    list(GET fields 5 breach)
    set(dir "${WORK}/${name}")
    file(REMOVE_RECURSE "${dir}")
    file(WRITE "${dir}/CMakeLists.txt"
        "cmake_minimum_required(VERSION 3.18)\n"
        "project(layer_check LANGUAGES CXX)\n"
        "include(\"${VISTREL_CMAKE}\")\n"
        "add_subdirectory(host/a)\nadd_subdirectory(sdk/b)\nadd_subdirectory(src/c)\nadd_subdirectory(tests/t)\n"
        "vistrel_check_module_cycles()\n")
    foreach(module host/a sdk/b src/c tests/t)
        get_filename_component(leaf "${module}" NAME)
        file(WRITE "${dir}/${module}/${leaf}.h" "#pragma once\n#include \"${leaf}_own.h\"\nint ${leaf}();\n")
        file(WRITE "${dir}/${module}/${leaf}_own.h" "#pragma once\n")
        file(WRITE "${dir}/${module}/${leaf}.cpp" "#include \"${leaf}.h\"\n#include <vector>\nint ${leaf}() { return 0; }\n")
    endforeach()
    if(include)
        string(REPLACE ":" ";" parts "${include}")
        list(GET parts 0 file)
        list(GET parts 1 header)
        file(APPEND "${dir}/${file}" "#include \"${header}\"\n")
    endif()
    file(WRITE "${dir}/host/a/CMakeLists.txt" "vistrel_module(SOURCES a.cpp LIBS ${host_libs})\n")
    file(WRITE "${dir}/sdk/b/CMakeLists.txt" "vistrel_module(SOURCES b.cpp LIBS ${sdk_libs})\n")
    file(WRITE "${dir}/src/c/CMakeLists.txt" "vistrel_module(SOURCES c.cpp LIBS ${src_libs})\n")
    file(WRITE "${dir}/tests/t/CMakeLists.txt" "vistrel_module(SOURCES t.cpp LIBS src_c)\n")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${dir}" -B "${dir}/build"
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(breach STREQUAL "")
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${name}: a downward use was refused:\n${out}${err}")
        endif()
    else()
        if(result EQUAL 0)
            message(FATAL_ERROR "${name}: an upward use configured without an error:\n${out}${err}")
        endif()
        # The error text is wrapped by CMake; compare it without its line breaks and indents.
        string(REGEX REPLACE "[ \t\r\n]+" " " flat "${err}")
        string(FIND "${flat}" "${breach}" at)
        if(at LESS 0 OR NOT flat MATCHES "Module layering broken")
            message(FATAL_ERROR "${name}: the error does not name \"${breach}\":\n${err}")
        endif()
    endif()
endforeach()
message(STATUS "upward uses of a layer are refused, downward ones are not")
