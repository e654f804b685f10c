# The main window, its configuration and the Info dialog (vornal_app), the desktop
# program vornal-decoder and their Qt tests.
add_library(vornal_app STATIC
  src/app/archive_actions.cpp
  src/app/archive_dialog.cpp
  src/app/archive_work.cpp
  src/app/live_archive.cpp
  src/app/configuration.cpp
  src/app/decoder_program.cpp
  src/app/dialog_result.cpp
  src/app/export_commands.cpp
  src/app/field_grid.cpp
  src/app/fonts.cpp
  src/app/info_dialog.cpp
  src/app/live_reception.cpp
  src/app/main_window.cpp
  src/app/satellite_picture.cpp
  src/app/tab_control.cpp
)
target_link_libraries(vornal_app PUBLIC vornal_core vornal_conf vornal_document vornal_view Qt6::Widgets)
# The mission archive and live KISS reception over TCP (the reception core's).
target_link_libraries(vornal_app PUBLIC vornal_archive vornal_reception)
vornal_warnings(vornal_app)

add_executable(vornal-decoder src/app/main.cpp)
target_link_libraries(vornal-decoder PRIVATE vornal_app)
vornal_warnings(vornal-decoder)

# --version and --help print and exit with no display and no Qt platform at
# all, so no window can have opened.
add_test(NAME decoder_version COMMAND vornal-decoder --version)
add_test(NAME decoder_help COMMAND vornal-decoder --help)
set_tests_properties(decoder_version decoder_help PROPERTIES
  ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:;QT_QPA_PLATFORM=unset:")
set_tests_properties(decoder_version PROPERTIES
  PASS_REGULAR_EXPRESSION "^vornal-decoder ${PROJECT_VERSION}\n$")
set_tests_properties(decoder_help PROPERTIES
  PASS_REGULAR_EXPRESSION "^Usage: vornal-decoder \\[options\\] \\[FILE\\.\\.\\.\\]\n.*--version")
# An unknown option is a usage error, never read as a file name.
add_test(NAME decoder_unknown_option COMMAND vornal-decoder --no-such-option examples/sample-pass.kss
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(decoder_unknown_option PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  PASS_REGULAR_EXPRESSION "vornal-decoder: Unknown option 'no-such-option'")
# A server that is not HOST:PORT is a usage error, before any window opens.
add_test(NAME decoder_bad_connect COMMAND vornal-decoder --connect localhost)
set_tests_properties(decoder_bad_connect PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  PASS_REGULAR_EXPRESSION "vornal-decoder: --connect needs HOST:PORT, not \"localhost\"")

# The desktop program's options against its man page (tests/man/man_options_test.cmake).
vornal_man_page_test(vornal-decoder)
set_tests_properties(man_page_vornal-decoder PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# -- app tests --
vornal_qtest(conf_ini_test tests/app/conf_ini_test.cpp)
target_link_libraries(conf_ini_test PRIVATE vornal_app)
vornal_qtest(dialog_result_test tests/app/dialog_result_test.cpp)
target_link_libraries(dialog_result_test PRIVATE vornal_app)
vornal_qtest(field_grid_test tests/app/field_grid_test.cpp)
target_link_libraries(field_grid_test PRIVATE vornal_app)
vornal_qtest(main_window_test tests/app/main_window_test.cpp)
target_link_libraries(main_window_test PRIVATE vornal_app vornal_passgen)
target_include_directories(main_window_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
vornal_qtest(info_dialog_test tests/app/info_dialog_test.cpp)
target_link_libraries(info_dialog_test PRIVATE vornal_app)
vornal_qtest(screenshot_test tests/app/screenshot_test.cpp)
target_link_libraries(screenshot_test PRIVATE vornal_app)
vornal_qtest(live_reception_test tests/app/live_reception_test.cpp)
# The test's KISS servers are Qt's.
target_link_libraries(live_reception_test PRIVATE vornal_app vornal_passgen Qt6::Network)
vornal_qtest(export_commands_test tests/app/export_commands_test.cpp)
target_link_libraries(export_commands_test PRIVATE vornal_app vornal_passgen)

# -- whole-program benchmarks --
if(VORNAL_BUILD_BENCHMARKS)
  add_executable(bench_gui bench/gui_bench.cpp)
  target_link_libraries(bench_gui PRIVATE vornal_app vornal_passgen benchmark::benchmark)
  vornal_warnings(bench_gui)
endif()

# -- the archive in the window (real SQLite archive files) --
vornal_qtest(archive_in_window_test tests/app/archive_in_window_test.cpp)
target_link_libraries(archive_in_window_test PRIVATE vornal_app vornal_passgen Qt6::Network PkgConfig::LIBPQ)
if(VORNAL_BUILD_BENCHMARKS)
  add_executable(bench_span_reader bench/span_reader_bench.cpp)
  target_link_libraries(bench_span_reader PRIVATE vornal_app vornal_passgen benchmark::benchmark)
  vornal_warnings(bench_span_reader)
endif()
# The window with a limits.ini: colours, counts and the chart's limit lines.
vornal_qtest(limits_window_test tests/app/limits_window_test.cpp)
target_link_libraries(limits_window_test PRIVATE vornal_app vornal_passgen)
target_include_directories(limits_window_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
