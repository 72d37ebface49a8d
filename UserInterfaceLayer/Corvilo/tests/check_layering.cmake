# The main application's folders by concern, and their includes running one way:
#   - no source file sits directly in src/;
#   - files in src/device/ include nothing of src/windows/;
#   - the concern folders (src/core, src/device, src/windows, src/services, src/plugins,
#     Preferences/ and the Filters folder beside the application) include nothing of src/app/,
#     the core's QXCVLManager.h least of all; src/core/ includes none of the others;
#   - every source file is listed in the application's CMakeLists.txt.
#
# cmake -DCORVILO_DIR=<UserInterfaceLayer/Corvilo> -DFILTERS_DIR=<UserInterfaceLayer/Filters> -P check_layering.cmake
# cmake -DSELFTEST_DIR=<scratch folder> -P check_layering.cmake   (the check on small trees of its own)
cmake_minimum_required(VERSION 3.20)

set(_concerns core device windows services plugins)

# The quoted includes of file as a list.
function(_layering_includes file out)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  # The custom widgets' headers of a window file.
  if(file MATCHES "\\.ui$")
    file(STRINGS "${file}" lines REGEX "<header[^>]*>")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^.*<header[^>]*>([^<]+)</header>.*$" "\\1" name "${line}")
      list(APPEND names "${name}")
    endforeach()
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The file names (without folder) in dir.
function(_layering_names dir out)
  file(GLOB files RELATIVE "${dir}" "${dir}/*")
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# Appends to errors (in the caller) one line per fault of file's include of name. banned_prefix:
# folder whose headers file must not include; banned_names: their file names.
function(_layering_check_include file name banned_prefix banned_names errors_var)
  get_filename_component(base "${name}" NAME)
  set(errors ${${errors_var}})
  if(name MATCHES "^${banned_prefix}/" OR (NOT name MATCHES "/" AND base IN_LIST banned_names))
    list(APPEND errors "${file} includes \"${name}\" of ${banned_prefix}/")
  endif()
  set(${errors_var} ${errors} PARENT_SCOPE)
endfunction()

# Sets out to the list of faults of the tree (empty when it keeps the layering).
function(corvilo_check_layering corvilo_dir filters_dir out)
  set(errors)
  set(src "${corvilo_dir}/src")
  file(GLOB loose LIST_DIRECTORIES false "${src}/*")
  foreach(file IN LISTS loose)
    list(APPEND errors "${file} sits directly in src/")
  endforeach()

  _layering_names("${src}/app" app_names)
  _layering_names("${src}/windows" windows_names)
  set(lower_names)
  foreach(dir device windows services plugins)
    _layering_names("${src}/${dir}" names)
    list(APPEND lower_names ${names})
  endforeach()
  _layering_names("${corvilo_dir}/Preferences" names)
  list(APPEND lower_names ${names})

  set(folders)
  foreach(dir IN LISTS _concerns)
    list(APPEND folders "${src}/${dir}")
  endforeach()
  list(APPEND folders "${corvilo_dir}/Preferences" "${filters_dir}")
  foreach(folder IN LISTS folders)
    file(GLOB files LIST_DIRECTORIES false "${folder}/*.h" "${folder}/*.cpp" "${folder}/*.ui")
    foreach(file IN LISTS files)
      _layering_includes("${file}" includes)
      foreach(name IN LISTS includes)
        get_filename_component(base "${name}" NAME)
        if(base STREQUAL "QXCVLManager.h")
          list(APPEND errors "${file} includes \"${name}\", the core's header")
        else()
          _layering_check_include("${file}" "${name}" app "${app_names}" errors)
        endif()
        if(folder STREQUAL "${src}/device")
          _layering_check_include("${file}" "${name}" windows "${windows_names}" errors)
        endif()
        if(folder STREQUAL "${src}/core")
          foreach(dir device windows services plugins Preferences Filters)
            if(name MATCHES "^${dir}/")
              list(APPEND errors "${file} includes \"${name}\" of ${dir}/")
            endif()
          endforeach()
          if(NOT name MATCHES "/" AND base IN_LIST lower_names)
            list(APPEND errors "${file} includes \"${name}\" of another concern")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()

  # Every source is listed, by its path from the application's folder.
  file(READ "${corvilo_dir}/CMakeLists.txt" listing)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${corvilo_dir}"
       "${src}/*.h" "${src}/*.cpp" "${src}/*.ui"
       "${corvilo_dir}/Preferences/*.h" "${corvilo_dir}/Preferences/*.cpp")
  file(GLOB filters LIST_DIRECTORIES false RELATIVE "${filters_dir}" "${filters_dir}/*.h" "${filters_dir}/*.cpp")
  foreach(name IN LISTS filters)
    list(APPEND sources "../Filters/${name}")
  endforeach()
  foreach(path IN LISTS sources)
    string(FIND "${listing}" "${path}" at)
    if(at EQUAL -1)
      list(APPEND errors "${path} is not listed in ${corvilo_dir}/CMakeLists.txt")
    endif()
  endforeach()
  set(${out} "${errors}" PARENT_SCOPE)
endfunction()

# A small tree: files is a list of "path|include|include..." under root (Corvilo/ and Filters/).
function(_layering_fixture root files)
  file(REMOVE_RECURSE "${root}")
  set(listed)
  foreach(entry IN LISTS files)
    string(REPLACE "|" ";" parts "${entry}")
    list(POP_FRONT parts path)
    set(text "")
    foreach(name IN LISTS parts)
      string(APPEND text "#include \"${name}\"\n")
    endforeach()
    file(WRITE "${root}/${path}" "${text}")
    string(REGEX REPLACE "^Corvilo/" "" from_app "${path}")
    string(REGEX REPLACE "^Filters/" "../Filters/" from_app "${from_app}")
    if(NOT path MATCHES "unlisted")
      string(APPEND listed "  ${from_app}\n")
    endif()
  endforeach()
  file(WRITE "${root}/Corvilo/CMakeLists.txt" "add_library(app STATIC\n${listed})\n")
endfunction()

if(DEFINED SELFTEST_DIR)
  set(base
    "Corvilo/src/app/QXCVLManager.h|device/StateEngine.h|windows/QXCVLController.h"
    "Corvilo/src/core/QXCVLStrings.h"
    "Corvilo/src/device/StateEngine.h|core/QXCVLStrings.h"
    "Corvilo/src/device/StateEngine.cpp|StateEngine.h"
    "Corvilo/src/windows/QXCVLController.h|device/StateEngine.h|QXCVLWindowsCore.h"
    "Corvilo/src/windows/QXCVLWindowsCore.h"
    "Corvilo/src/services/QXCVLServiceCore.h"
    "Corvilo/src/plugins/QXCVLPluginsContainer.h|windows/QXCVLController.h"
    "Corvilo/Preferences/QXCVLPreferencesCore.h|windows/QXCVLController.h"
    "Filters/QXPlaneRotateTransitionFilter.h|core/QXCVLStrings.h")
  # name | extra file | faults expected
  set(cases
    "clean||0"
    "device includes a windows header by folder|Corvilo/src/device/DeviceCommand.cpp#windows/QXCVLController.h|1"
    "device includes a windows header by name|Corvilo/src/device/DeviceCommand.cpp#QXCVLWindowsCore.h|1"
    "windows include the core|Corvilo/src/windows/QXCVLMenuManager.cpp#app/QXCVLManager.h|1"
    "services include the core by name|Corvilo/src/services/QXCVLExternalCommService.cpp#QXCVLManager.h|1"
    "preferences include the core|Corvilo/Preferences/QXCVLPreferencesManager.cpp#app/QXCVLManager.h|1"
    "filters include the core|Filters/QXPlaneRotateTransitionFilter.cpp#app/QXCVLManager.h|1"
    "a window file's widget header of the core|Corvilo/src/windows/Main.ui#app/QXCVLManager.h|1"
    "the core folder includes a concern|Corvilo/src/core/QXCVLStrings.cpp#device/StateEngine.h|1"
    "a source directly in src|Corvilo/src/main.cpp#app/QXCVLManager.h|1"
    "a source not listed|Corvilo/src/device/unlisted.cpp#StateEngine.h|1")
  set(failed 0)
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 title)
    list(GET parts 1 extra)
    list(GET parts 2 expected)
    set(files ${base})
    if(extra)
      string(REPLACE "#" "|" extra "${extra}")
      if(extra MATCHES "\\.ui\\|")
        # A window file names its custom widget's header in a <header> element.
        string(REPLACE "|" ";" ui "${extra}")
        list(GET ui 0 ui_path)
        list(GET ui 1 ui_header)
        set(extra "${ui_path}")
      endif()
      list(APPEND files "${extra}")
    endif()
    set(root "${SELFTEST_DIR}/case")
    _layering_fixture("${root}" "${files}")
    if(DEFINED ui_header)
      file(WRITE "${root}/${ui_path}" "<ui><customwidget><header>${ui_header}</header></customwidget></ui>\n")
      unset(ui_header)
    endif()
    corvilo_check_layering("${root}/Corvilo" "${root}/Filters" faults)
    list(LENGTH faults count)
    if(NOT count EQUAL expected)
      message(SEND_ERROR "${title}: ${count} faults, expected ${expected}: ${faults}")
      set(failed 1)
    endif()
  endforeach()
  if(failed)
    message(FATAL_ERROR "The layering check missed a case")
  endif()
  return()
endif()

corvilo_check_layering("${CORVILO_DIR}" "${FILTERS_DIR}" faults)
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The main application's layering is broken:\n  ${text}")
endif()
