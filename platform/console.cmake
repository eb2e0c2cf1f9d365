# The text screen, scripted keys and the file chooser belong to the virtual PC;
# the terminal backend is a library of its own, so that only the programs that
# show a screen link ncursesw.
target_sources(kez_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cp437.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_chooser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script_keys.cpp
)

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(NCURSESW QUIET IMPORTED_TARGET ncursesw)
endif()

add_library(kez_terminal STATIC ${CMAKE_CURRENT_LIST_DIR}/terminal_console.cpp)
target_link_libraries(kez_terminal PUBLIC kez_platform)
if(TARGET PkgConfig::NCURSESW)
  target_link_libraries(kez_terminal PRIVATE PkgConfig::NCURSESW)
else()
  set(CURSES_NEED_NCURSES TRUE)
  set(CURSES_NEED_WIDE TRUE)
  find_package(Curses REQUIRED)
  target_include_directories(kez_terminal PRIVATE ${CURSES_INCLUDE_DIRS})
  target_compile_options(kez_terminal PRIVATE ${CURSES_CFLAGS})
  target_link_libraries(kez_terminal PRIVATE ${CURSES_LIBRARIES})
endif()
