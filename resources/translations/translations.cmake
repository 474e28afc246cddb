# The interface languages: every catalogue source resources/translations/<catalogue>_<language>.ts is
# compiled by lrelease into the application folder's locales folder, where the look-and-feel manager
# and the localization manager look for "<catalogue>_<language>.qm". Qt's own "qt" catalogue for each
# language comes from Qt's translations (Debian's qttranslations5-l10n), made into one file.
# scripts/update-translations.sh refreshes the .ts files from the sources; the test
# "translations_complete" fails while a catalogue misses a text or a translation.
include_guard(GLOBAL)

set(VISTREL_TRANSLATIONS_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(VISTREL_LOCALES_DIR "${VISTREL_APP_RESOURCES_DIR}/lookandfeel/locales")
file(MAKE_DIRECTORY "${VISTREL_LOCALES_DIR}")

file(GLOB vistrel_ts_files CONFIGURE_DEPENDS "${VISTREL_TRANSLATIONS_SOURCE_DIR}/*.ts")
set(vistrel_qm_files "")
set(vistrel_languages "")
foreach(ts_file IN LISTS vistrel_ts_files)
    get_filename_component(catalogue "${ts_file}" NAME_WE)
    set(qm_file "${VISTREL_LOCALES_DIR}/${catalogue}.qm")
    add_custom_command(
        OUTPUT "${qm_file}"
        COMMAND Qt5::lrelease -silent "${ts_file}" -qm "${qm_file}"
        DEPENDS "${ts_file}"
        COMMENT "Compiling the catalogue ${catalogue}"
        VERBATIM)
    list(APPEND vistrel_qm_files "${qm_file}")
    string(REGEX REPLACE "^[^_]*_" "" language "${catalogue}")
    if(NOT language STREQUAL "en")
        list(APPEND vistrel_languages "${language}")
    endif()
endforeach()
list(REMOVE_DUPLICATES vistrel_languages)

# Qt's own texts (standard buttons, file dialogs): qtbase_<language>.qm as one self-contained qt_<language>.qm.
get_target_property(vistrel_qmake Qt5::qmake IMPORTED_LOCATION)
execute_process(COMMAND "${vistrel_qmake}" -query QT_INSTALL_TRANSLATIONS
    OUTPUT_VARIABLE VISTREL_QT_TRANSLATIONS OUTPUT_STRIP_TRAILING_WHITESPACE)
get_target_property(vistrel_lrelease Qt5::lrelease IMPORTED_LOCATION)
get_filename_component(vistrel_linguist_bin "${vistrel_lrelease}" DIRECTORY)
find_program(VISTREL_LCONVERT NAMES lconvert HINTS "${vistrel_linguist_bin}")
find_program(VISTREL_LUPDATE NAMES lupdate HINTS "${vistrel_linguist_bin}")
foreach(language IN LISTS vistrel_languages)
    set(qt_source "${VISTREL_QT_TRANSLATIONS}/qtbase_${language}.qm")
    if(EXISTS "${qt_source}" AND VISTREL_LCONVERT)
        set(qm_file "${VISTREL_LOCALES_DIR}/qt_${language}.qm")
        add_custom_command(
            OUTPUT "${qm_file}"
            COMMAND "${VISTREL_LCONVERT}" -i "${qt_source}" -o "${qm_file}"
            DEPENDS "${qt_source}"
            COMMENT "Taking Qt's own catalogue for ${language}"
            VERBATIM)
        list(APPEND vistrel_qm_files "${qm_file}")
    else()
        message(WARNING "Qt's translations for '${language}' are missing (${qt_source}): install qttranslations5-l10n")
    endif()
endforeach()

add_custom_target(vistrel_translations ALL DEPENDS ${vistrel_qm_files})

# Every shipped catalogue has every text of the sources, each translated.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND VISTREL_LUPDATE)
    add_test(NAME translations_complete
        COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/scripts/translations.py" check --lupdate "${VISTREL_LUPDATE}")
    set_tests_properties(translations_complete PROPERTIES TIMEOUT 120)
else()
    message(WARNING "python3 or lupdate is missing: the translation check is not part of the tests")
endif()
