# The Windows build, included from the top-level CMakeLists.txt when cross-compiling.
set(KMIND_ICON_IMAGES 32x32 16x16 24x24 48x48 64x64 256x256)
list(TRANSFORM KMIND_ICON_IMAGES PREPEND ${CMAKE_SOURCE_DIR}/icons/hicolor/)
list(TRANSFORM KMIND_ICON_IMAGES APPEND .png)
string(JOIN "|" KMIND_ICON_ARGUMENT ${KMIND_ICON_IMAGES})
set(KMIND_GENERATED ${CMAKE_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${KMIND_GENERATED}/document_icon.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KMIND_GENERATED}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${KMIND_GENERATED}/document_icon.cpp -DSYMBOL=kmind_document_icon
    "-DIMAGES=${KMIND_ICON_ARGUMENT}" -P ${CMAKE_SOURCE_DIR}/cmake/embed-ico.cmake
  DEPENDS ${KMIND_ICON_IMAGES} ${CMAKE_SOURCE_DIR}/cmake/embed-ico.cmake
  COMMENT "Packing the document icon"
  VERBATIM)

add_library(kmind_windows STATIC
  src/desktop/cleanup_scripts.cpp
  src/desktop/maintenance.cpp
  src/desktop/portable.cpp
  src/desktop/windows_registration.cpp
  src/documents/atomic_write.cpp
  src/documents/document_lock.cpp
  src/documents/paths.cpp
  src/documents/siphash.cpp
  src/documents/utf8.cpp
  src/platform/command_line.cpp
  src/platform/windows/windows_association.cpp
  src/platform/windows/windows_desktop.cpp
  src/platform/windows/windows_files.cpp
  src/platform/windows/windows_icon.cpp
  src/platform/windows/windows_locks.cpp
  src/platform/windows/windows_text.cpp
  ${KMIND_GENERATED}/document_icon.cpp
)
target_include_directories(kmind_windows PUBLIC ${CMAKE_SOURCE_DIR}/src)
# Unicode Windows calls only; nothing older than Windows 10.
target_compile_definitions(kmind_windows PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
target_compile_options(kmind_windows PRIVATE ${KMIND_WARNINGS})
target_link_libraries(kmind_windows PUBLIC shell32 advapi32)

if(KMIND_TESTS)
  enable_testing()
  # Debian's GoogleTest sources, built with this toolchain; nothing is downloaded.
  set(KMIND_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  if(NOT EXISTS ${KMIND_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${KMIND_GTEST_SOURCE} (Debian package googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KMIND_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  file(GLOB KMIND_WINDOWS_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/*.cpp)
  add_executable(kmind_windows_tests ${KMIND_WINDOWS_TESTS})
  target_link_libraries(kmind_windows_tests PRIVATE kmind_windows gtest gtest_main)
  target_compile_options(kmind_windows_tests PRIVATE ${KMIND_WARNINGS})
  # Run under Wine by scripts/windows-tests.sh, not by ctest.
endif()
