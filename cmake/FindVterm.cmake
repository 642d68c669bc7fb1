# Finds libvterm, the terminal emulator that the console and end-to-end tests
# read the program's output back through. Defines Vterm_FOUND and the
# imported target Vterm::vterm. A find module, so that
# CMAKE_DISABLE_FIND_PACKAGE_Vterm turns the lookup off as for any package.
find_library(Vterm_LIBRARY vterm)
find_path(Vterm_INCLUDE_DIR vterm.h)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Vterm REQUIRED_VARS Vterm_LIBRARY Vterm_INCLUDE_DIR)
if(Vterm_FOUND AND NOT TARGET Vterm::vterm)
  add_library(Vterm::vterm UNKNOWN IMPORTED)
  set_target_properties(Vterm::vterm PROPERTIES IMPORTED_LOCATION ${Vterm_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${Vterm_INCLUDE_DIR})
endif()
mark_as_advanced(Vterm_LIBRARY Vterm_INCLUDE_DIR)
