# fenquil_add_test(<name> SOURCES <files...> LIBRARIES <targets...>)
# One GoogleTest program; its tests run under CTest with Qt's offscreen platform and
# a test-only ODBC configuration folder, never the machine's own.
#
# Cross-built for Windows, each program is one CTest test run under Wine (one Wine start per
# program, not per test), with the ODBC folder prepared here: Wine's odbc32 hands ODBC calls
# to the host's unixODBC, which reads only the environment Wine starts with.
if(CMAKE_CROSSCOMPILING AND WIN32)
  find_file(FENQUIL_SQLITE_ODBC_DRIVER libsqlite3odbc.so
    PATHS /usr/lib/x86_64-linux-gnu/odbc /usr/lib/odbc /usr/lib64/odbc /usr/local/lib/odbc
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT FENQUIL_SQLITE_ODBC_DRIVER)
    message(FATAL_ERROR "The SQLite ODBC driver of the host (libsqliteodbc) is needed by the Windows tests")
  endif()
  set(FENQUIL_WINE_ODBC_FOLDER ${CMAKE_BINARY_DIR}/odbc-sqlite)
  file(WRITE ${FENQUIL_WINE_ODBC_FOLDER}/odbcinst.ini
    "[SQL Server]\nDescription=Test mapping of the SQL Server driver\nDriver=${FENQUIL_SQLITE_ODBC_DRIVER}\n")
  file(WRITE ${FENQUIL_WINE_ODBC_FOLDER}/odbc.ini "")
  set(FENQUIL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "The Wine prefix the Windows tests run in")
  set(FENQUIL_WINE_TEST_ENVIRONMENT
    "WINEPREFIX=${FENQUIL_WINE_PREFIX}"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml="
    "ODBCSYSINI=${FENQUIL_WINE_ODBC_FOLDER}"
    "ODBCINSTINI=odbcinst.ini"
    "ODBCINI=${FENQUIL_WINE_ODBC_FOLDER}/odbc.ini")
endif()

function(fenquil_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    # CMAKE_CROSSCOMPILING_EMULATOR (wine64) runs the program.
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "${FENQUIL_WINE_TEST_ENVIRONMENT}" TIMEOUT 900)
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
