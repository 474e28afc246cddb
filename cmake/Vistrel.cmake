# Shared build helpers.

set(VISTREL_WARNINGS -Wall -Wextra)

if(VISTREL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# The application folder: the executable in <app>/Contents/MacOS, data in <app>/Contents/Resources.
set(VISTREL_APP_DIR "${CMAKE_BINARY_DIR}/Vistrel.app")
set(VISTREL_APP_EXE_DIR "${VISTREL_APP_DIR}/Contents/MacOS")
set(VISTREL_APP_RESOURCES_DIR "${VISTREL_APP_DIR}/Contents/Resources")
file(MAKE_DIRECTORY "${VISTREL_APP_EXE_DIR}" "${VISTREL_APP_RESOURCES_DIR}")

# One include root for the layers (#include "sdk/core/Property.h", "host/x11/...") and one for
# the application's own folders (#include "Core/CaptureSource/ICaptureSource.h").
include_directories("${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/src")

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)

# Adds every folder below DIR that holds a CMakeLists.txt, at any depth, in path order.
# A module's CMakeLists.txt never calls add_subdirectory itself.
function(vistrel_add_subdirs dir)
    if(NOT IS_ABSOLUTE "${dir}")
        set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
    endif()
    file(GLOB_RECURSE lists LIST_DIRECTORIES false "${dir}/CMakeLists.txt")
    list(SORT lists)
    foreach(list_file IN LISTS lists)
        get_filename_component(child "${list_file}" DIRECTORY)
        add_subdirectory("${child}")
    endforeach()
endfunction()

# The module name of the current folder: its path from the checkout's root with '/' as '_'
# (sdk/core -> sdk_core, src/Core/CaptureSource -> src_Core_CaptureSource).
function(vistrel_module_name out)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    string(REPLACE "/" "_" name "${rel}")
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

# vistrel_module(SOURCES ... [LIBS ...] [GUI])
# The static library of the current folder, named by vistrel_module_name. A module names in LIBS
# only modules below it: two modules that need each other fail the configuration, and so does a
# module that names or includes one of a higher layer (vistrel_check_module_cycles).
# Sources under src/UI count as GUI and are left out when VISTREL_WITH_GUI is off.
function(vistrel_module)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
    vistrel_module_name(name)
    if(name MATCHES "^src_UI" OR ARG_GUI)
        if(NOT VISTREL_WITH_GUI)
            return()
        endif()
    endif()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${VISTREL_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY VISTREL_ALL_MODULES ${name})
    if(NOT name MATCHES "^(tests|tools|bench)_")
        set_property(GLOBAL APPEND PROPERTY VISTREL_MODULES ${name})
    endif()
endfunction()

# Visits a module and, depth first, every module it names; a module met again on its own path is a
# cycle, reported with that path.
function(_vistrel_visit_module module path)
    get_property(state GLOBAL PROPERTY "_VISTREL_VISIT_${module}")
    if(state STREQUAL "done")
        return()
    endif()
    if(state STREQUAL "open")
        list(FIND path "${module}" start)
        list(SUBLIST path ${start} -1 cycle)
        list(APPEND cycle "${module}")
        list(JOIN cycle " -> " text)
        message(FATAL_ERROR "Module dependency cycle: ${text}\n"
            "A module may name in LIBS only modules below it; move what both need into a module of its own "
            "below them.")
    endif()
    set_property(GLOBAL PROPERTY "_VISTREL_VISIT_${module}" open)
    get_property(modules GLOBAL PROPERTY VISTREL_ALL_MODULES)
    get_target_property(libs ${module} LINK_LIBRARIES)
    if(libs)
        foreach(lib IN LISTS libs)
            if(lib IN_LIST modules)
                _vistrel_visit_module(${lib} "${path};${module}")
            endif()
        endforeach()
    endif()
    set_property(GLOBAL PROPERTY "_VISTREL_VISIT_${module}" done)
endfunction()

# The layer of a module by its folder: host/ 0, below sdk/ 1, below src/ 2; tools/, tests/ and
# bench/ 3, above all.
function(_vistrel_module_layer module out)
    if(module MATCHES "^host_")
        set(layer 0)
    elseif(module MATCHES "^sdk_")
        set(layer 1)
    elseif(module MATCHES "^src_")
        set(layer 2)
    else()
        set(layer 3)
    endif()
    set(${out} ${layer} PARENT_SCOPE)
endfunction()

# The layer a quoted include of a file in `dir` names, as _vistrel_module_layer counts them; -1 for a
# file of the same folder or one outside the checkout's layers.
function(_vistrel_include_layer header dir out)
    set(layer -1)
    if(EXISTS "${dir}/${header}")
        set(layer -1)
    elseif(header MATCHES "^host/")
        set(layer 0)
    elseif(header MATCHES "^sdk/")
        set(layer 1)
    elseif(header MATCHES "^src/" OR EXISTS "${CMAKE_SOURCE_DIR}/src/${header}")
        set(layer 2)
    elseif(header MATCHES "^(tests|tools|bench)/")
        set(layer 3)
    endif()
    set(${out} ${layer} PARENT_SCOPE)
endfunction()

# The layering of one module: what it names in LIBS, and the quoted includes of the files of its
# folder, lie in its own layer or below. Appends each breach to the list named by `list_name`.
function(_vistrel_check_module_layer module list_name)
    _vistrel_module_layer(${module} layer)
    set(found ${${list_name}})
    get_property(modules GLOBAL PROPERTY VISTREL_ALL_MODULES)
    get_target_property(libs ${module} LINK_LIBRARIES)
    if(libs)
        foreach(lib IN LISTS libs)
            if(lib IN_LIST modules)
                _vistrel_module_layer(${lib} named)
                if(named GREATER layer)
                    list(APPEND found "${module} names ${lib} in LIBS")
                endif()
            endif()
        endforeach()
    endif()
    if(layer LESS 3)
        get_target_property(dir ${module} SOURCE_DIR)
        file(GLOB files LIST_DIRECTORIES false "${dir}/*.h" "${dir}/*.hpp" "${dir}/*.cpp" "${dir}/*.c")
        foreach(file IN LISTS files)
            file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
            foreach(line IN LISTS lines)
                string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
                _vistrel_include_layer("${header}" "${dir}" named)
                if(named GREATER layer)
                    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${file}")
                    list(APPEND found "${rel} (${module}) includes \"${header}\"")
                endif()
            endforeach()
        endforeach()
    endif()
    set(${list_name} ${found} PARENT_SCOPE)
endfunction()

# Fails the configuration when modules (of sdk/, host/, src/, tools/ and tests/) name each other in a
# circle, or when a module names a module of a higher layer or includes one of its headers (host/
# below sdk/ below src/; tools/ and tests/ above all); call it once every folder is added.
function(vistrel_check_module_cycles)
    get_property(modules GLOBAL PROPERTY VISTREL_ALL_MODULES)
    foreach(module IN LISTS modules)
        _vistrel_visit_module(${module} "")
    endforeach()
    set(layer_breaches "")
    foreach(module IN LISTS modules)
        _vistrel_check_module_layer(${module} layer_breaches)
    endforeach()
    if(layer_breaches)
        list(JOIN layer_breaches "\n  " text)
        message(FATAL_ERROR "Module layering broken:\n  ${text}\n"
            "host/ lies below sdk/, sdk/ below src/, and tools/ and tests/ above all: a module may name "
            "and include only modules of its own layer or below.")
    endif()
endfunction()

# vistrel_test(NAME <target> SOURCES ... [LIBS ...] [LABELS ...] [GUI] [SERIAL] [TIMEOUT s])
# A GoogleTest executable whose cases ctest lists one by one. Labels in use:
#   gui    needs Qt widgets (left out of the sanitizer build)
#   x11    needs the test X server (DISPLAY)
#   pulse  needs the test sound server (PULSE_SERVER)
#   e2e    records for real; runs alone (nothing else draws on the screen or plays meanwhile)
# ctest runs tests in parallel against the one X server and sound server: cases labelled x11 take
# the lock of the screen and cases labelled pulse the lock of the sound server, so they never see
# each other's windows or tones while the rest runs beside them. SERIAL makes the cases run alone.
function(vistrel_test)
    cmake_parse_arguments(ARG "GUI;SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(ARG_GUI)
        if(NOT VISTREL_WITH_GUI)
            # Declared but never built or run, so that the folder's own target_* calls still hold.
            add_executable(${ARG_NAME} EXCLUDE_FROM_ALL ${ARG_SOURCES})
            return()
        endif()
        list(APPEND ARG_LABELS gui)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set(serial FALSE)
    if(ARG_SERIAL OR "e2e" IN_LIST ARG_LABELS)
        set(serial TRUE)
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_compile_options(${ARG_NAME} PRIVATE ${VISTREL_WARNINGS})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
    gtest_discover_tests(${ARG_NAME}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        NO_PRETTY_VALUES
        PROPERTIES TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL ${serial}
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    # Labels and locks are lists, which the discovery's PROPERTIES would split into separate
    # properties: set them on the discovered cases afterwards instead.
    if(ARG_LABELS)
        set(locks "")
        # The sound server's lock is the one the routing tests take by name around default-sink changes.
        if("x11" IN_LIST ARG_LABELS)
            list(APPEND locks vistrel_x11)
        endif()
        if("pulse" IN_LIST ARG_LABELS)
            list(APPEND locks pulse_default_sink)
        endif()
        set(lock_property "")
        if(locks)
            set(lock_property " RESOURCE_LOCK \"${locks}\"")
        endif()
        set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_labels.cmake")
        file(WRITE "${labels_file}"
            "if(${ARG_NAME}_TESTS)\n"
            "  set_tests_properties(\${${ARG_NAME}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\"${lock_property})\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
    endif()
endfunction()
